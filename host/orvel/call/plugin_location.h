// Where orvel finds the solver plug-in when --plugin is not given.
#pragma once

#include <string>
#include <vector>

namespace orvel {

// The places looked at, in order: libdrovane.so beside the orvel executable (the build tree) and
// ../lib/drovane/libdrovane.so from it (the installed layout).
std::vector<std::string> default_plugin_candidates();

// The first candidate that exists; the first candidate when none does (so that the load error
// names the path a user would expect).
std::string default_plugin_path();

// The name to hand to dlopen for a --plugin argument. dlopen searches the library path for a
// name without a slash, so "myplugin.so" in the working directory would not be found: a name
// that is an existing file is loaded as that file ("./myplugin.so"); any other name is searched
// for as usual.
std::string plugin_path_to_load(const std::string &name);

}  // namespace orvel

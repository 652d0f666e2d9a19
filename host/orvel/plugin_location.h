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

}  // namespace orvel

// --cores LIST: the processors a batch pins its calls to, one call per processor, as runners
// that measure on chosen cores do.
#pragma once

#include <string>
#include <vector>

namespace orvel {

// "0,2,4-7" as the processors 0, 2, 4, 5, 6, 7 in the order given, each once. Throws UsageError
// for a list that is not of that form, names a processor twice, or names one this process may
// not run on (outside its affinity mask).
std::vector<unsigned> parse_core_list(const std::string &text);

}  // namespace orvel

// Rows of text cells laid out in columns: the first left-aligned, the figures right-aligned.
#pragma once

#include <string>
#include <vector>

namespace orvel {

// `rows[0]` is the header; every row has the same number of cells. `left` columns from the first
// are left-aligned.
std::string aligned_table(const std::vector<std::vector<std::string>> &rows, std::size_t left = 1);

}  // namespace orvel

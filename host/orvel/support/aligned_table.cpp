// Column widths from the widest cell; two spaces between columns.
#include "host/orvel/support/aligned_table.h"

#include <algorithm>
#include <cassert>

namespace orvel {

// Lays out the rows in two passes: the first finds the widest cell of each column, the second pads
// every row to those widths.
std::string aligned_table(const std::vector<std::vector<std::string>> &rows, std::size_t left) {
  if (rows.empty()) return "";
  std::vector<std::size_t> width(rows[0].size(), 0);
  for (const auto &row : rows) {
    assert(row.size() == width.size());
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  }
  std::string table;
  for (const auto &row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string pad(width[c] - row[c].size(), ' ');
      if (c != 0) line += "  ";
      // A left-aligned last column gets no padding, so its lines do not end in blanks;
      // right-aligned cells take theirs in front.
      line += c < left ? row[c] + (c + 1 == row.size() ? "" : pad) : pad + row[c];
    }
    table += line + "\n";
  }
  return table;
}

}  // namespace orvel

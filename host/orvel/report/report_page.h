// The HTML report of a set of result lines: one self-contained page (style, script and data
// inline, nothing fetched: its content security policy allows no network and no script but its
// own) with the summary table (the cells of orvel bench --from), the comparison of two plug-ins,
// the plots, a table of every run that sorts and filters, and the provenance of the lines.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/orvel/report/report_runs.h"

namespace orvel {

// A file the lines were read from.
struct ReportSource {
  std::string name;
  std::string sha256;     // of its bytes; empty when it could not be read again (standard input)
  std::size_t lines = 0;  // result lines counted from it
};

// `writer` names the orvel that writes the page ("orvel 0.1.0"); `missing`, when not empty, says
// which runs of the batch the lines lack, shown at the top of the page.
std::string report_html(const ReportRuns &runs, const std::vector<ReportSource> &sources,
                        const std::string &writer, const std::string &missing = "");

}  // namespace orvel

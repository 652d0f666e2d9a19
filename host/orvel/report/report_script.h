// What the report page carries besides its data: its style sheet and the script that builds the
// table of runs (sorting, filtering, the full line of a run), as written into the page.
#pragma once

namespace orvel {

extern const char kReportStyle[];
extern const char kReportScript[];

}  // namespace orvel

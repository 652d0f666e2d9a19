// sched_getaffinity for the mask; for the quota, cgroup v2's "cpu.max" ("QUOTA PERIOD" or
// "max PERIOD") at every level from the process's own cgroup up to the root, the smallest
// winning, or cgroup v1's cpu controller.
#include "host/orvel/support/processor_count.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace orvel {
namespace {

// Works out how many processors the process can really use, by taking the smaller of two limits.
// usable_processors starts from the affinity mask and passes the text of /proc/self/cgroup to
// cgroup_processor_quota, which turns each cgroup limit it can read into whole processors. Absent
// values mean "no limit" throughout, so an unreadable file or an unlimited level never lowers the
// result.
std::optional<std::string> read_first_line(const std::string &path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

// Rounds up, so a quota of 150000 in a period of 100000 gives 2 and one of 50000 gives 1. A quota
// of zero or less sets no limit, which covers the -1 of cgroup v1, and so does a period that could
// not be parsed.
std::optional<unsigned> processors_of(double quota, double period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  return static_cast<unsigned>(std::max(1.0, std::ceil(quota / period)));
}

std::optional<unsigned> smaller(std::optional<unsigned> a, std::optional<unsigned> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

std::optional<unsigned> cgroup_processor_quota(const std::string &proc_self_cgroup,
                                               const std::string &cgroup_root) {
  std::istringstream lines(proc_self_cgroup);
  std::optional<unsigned> quota;
  for (std::string line; std::getline(lines, line);) {
    // "ID:CONTROLLERS:PATH"; v2 has ID 0 and no controllers.
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string id = line.substr(0, first),
                      controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (id == "0" && controllers.empty()) {
      // Ancestors can be tighter than the process's own cgroup, so "/a/b" is read first, then
      // "/a", then the root as an empty path.
      for (;;) {
        if (const auto text = read_first_line(cgroup_root + path + "/cpu.max")) {
          std::istringstream fields(*text);
          std::string limit;
          double period = 0;
          fields >> limit >> period;
          if (limit != "max")
            quota = smaller(quota, processors_of(std::atof(limit.c_str()), period));
        }
        if (path.empty() || path == "/") break;
        path = path.substr(0, path.rfind('/'));
      }
    } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
      for (const std::string &base :
           {cgroup_root + "/cpu,cpuacct" + path, cgroup_root + "/cpu" + path}) {
        const auto limit = read_first_line(base + "/cpu.cfs_quota_us");
        const auto period = read_first_line(base + "/cpu.cfs_period_us");
        if (limit && period) {
          quota =
              smaller(quota, processors_of(std::atof(limit->c_str()), std::atof(period->c_str())));
          // The two bases are alternative mount names for one controller, so the first with both
          // files settles it.
          break;
        }
      }
    }
  }
  return quota;
}

unsigned usable_processors() {
  unsigned count = 0;
  cpu_set_t mask;
  if (::sched_getaffinity(0, sizeof mask, &mask) == 0)
    count = static_cast<unsigned>(CPU_COUNT(&mask));
  // Reached when the mask could not be read; a sysconf failure of -1 becomes 1.
  if (count == 0) count = static_cast<unsigned>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
  std::ifstream in("/proc/self/cgroup");
  std::stringstream text;
  text << in.rdbuf();
  if (const std::optional<unsigned> quota = cgroup_processor_quota(text.str(), "/sys/fs/cgroup"))
    count = std::min(count, *quota);
  return std::max(count, 1u);
}

}  // namespace orvel

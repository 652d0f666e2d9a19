// The number of processors this process may run on: its affinity mask, capped by the cgroup's
// processor quota (a container or a job runner's slice), at least 1.
#pragma once

#include <optional>
#include <string>

namespace orvel {

unsigned usable_processors();

// The quota of a cgroup, in whole processors rounded up, from the text of /proc/self/cgroup and
// the cgroup file system mounted at `cgroup_root`; no value when no level of the hierarchy sets
// one. Reads cgroup v2 cpu.max up the path from the process's cgroup, or v1 cpu.cfs_quota_us.
std::optional<unsigned> cgroup_processor_quota(const std::string &proc_self_cgroup,
                                               const std::string &cgroup_root);

}  // namespace orvel

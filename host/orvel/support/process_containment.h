// Keeping every process that a child starts within reach, so that all of them end with it,
// whatever they do to their session or process group.
//
// The first choice is a PID namespace (with a user namespace of its own, so that an
// unprivileged user can make one): its processes cannot name any process outside it, and when
// its first process (its init) ends, the kernel kills all the others. Where the kernel refuses
// namespaces, the process becomes a child subreaper: the orphans of its descendants are
// reparented to it instead of to the system's init, so it can find and end them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvel {

enum class Containment {
  pid_namespace,  // the children of the calling process start in a new PID namespace
  subreaper,      // orphaned descendants are reparented to the calling process
};

const char *containment_name(Containment containment);

// Puts the children the calling process forks from now on into a new PID namespace (made in a
// new user namespace, mapping the caller's own user and group to themselves, when the caller
// may not make one in its own), or else makes the caller a child subreaper. Call it in a
// single-threaded process that has not forked yet.
Containment contain_children();

// The namespace's init: the first child forked after contain_children, which reaps every process
// reparented to it until it is killed, and answers whether any is left.
struct NamespaceInit {
  pid_t pid = -1;
  int query_fd = -1;   // write end: a byte asks whether the init has children
  int answer_fd = -1;  // read end: 'y' or 'n'
};

// Forks the init (which ends with the caller, and the namespace with it). Throws
// std::runtime_error naming the errno when it cannot.
NamespaceInit start_namespace_init();

// The processes that were still alive when they should have ended.
struct LeftoverProcesses {
  uint64_t count = 0;
  std::vector<std::string> names;  // their command names (up to kLeftoverNamesKept, in order)
};
inline constexpr std::size_t kLeftoverNamesKept = 16;

// Stops every process of the PID namespace of `init` except the init itself (reading /proc only
// when the init says it has children), names them, then kills the init so that the kernel ends
// them all, and reaps it.
LeftoverProcesses end_namespace(const NamespaceInit &init);

// Ends every child of a subreaper (the caller) and every descendant that is reparented to it as
// their parents end, until none is left; reaps them all. Reads /proc only when there is a child.
LeftoverProcesses end_reparented_children();

}  // namespace orvel

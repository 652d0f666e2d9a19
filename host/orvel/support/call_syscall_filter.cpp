// The filter is classic BPF over struct seccomp_data. Each refused case is a compare followed by
// its own return, so every jump is short and forward.
#include "host/orvel/support/call_syscall_filter.h"

#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>

namespace orvel {
namespace {

#if defined(__x86_64__)
constexpr uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "the system call architecture of this machine is not known here"
#endif

// On x86-64 the x32 system calls share the architecture and carry this bit in their number.
constexpr uint32_t kX32Bit = 0x40000000;

constexpr uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr uint32_t kRefuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);

struct Program {
  std::vector<sock_filter> code;

  void load(uint32_t offset) { code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
  void ret(uint32_t action) { code.push_back(BPF_STMT(BPF_RET | BPF_K, action)); }
  // Returns `action` when the loaded word equals `value`.
  void return_if_equal(uint32_t value, uint32_t action) {
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1));
    ret(action);
  }
};

// Refuses system call `number` when its argument `signal_argument` is SIGKILL.
void refuse_sigkill(Program &program, int number, unsigned signal_argument) {
  program.code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 3));
  program.load(offsetof(seccomp_data, args[signal_argument]));
  program.return_if_equal(SIGKILL, kRefuse);  // a load, a compare and return
  program.load(offsetof(seccomp_data, nr));
}

// Refuses setrlimit, and prlimit64 when it sets a limit (its third argument, the new limit, is
// not null); a read of the limits passes. The jump over prlimit64's test skips its seven
// instructions.
void refuse_limit_changes(Program &program) {
  program.return_if_equal(SYS_setrlimit, kRefuse);
  program.code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_prlimit64, 0, 7));
  program.load(offsetof(seccomp_data, args[2]));  // the low word of the pointer
  program.code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0));
  program.ret(kRefuse);
  program.load(offsetof(seccomp_data, args[2]) + 4);  // the high word
  program.return_if_equal(0, kAllow);
  program.ret(kRefuse);
}

// Refuses system call `number` when its first argument is one of the targets.
void refuse_aimed_at(Program &program, int number, const SignalTargets &targets) {
  // The compare skips the load, a compare and return per target, and the final return.
  const std::size_t block = 1 + 2 * targets.forbidden.size() + 1;
  program.code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0,
                                  static_cast<uint8_t>(block)));
  // The low word of the first argument: pid_t is 32 bits, and the kernel reads only those.
  program.load(offsetof(seccomp_data, args[0]));
  for (pid_t target : targets.forbidden)
    program.return_if_equal(static_cast<uint32_t>(target), kRefuse);
  program.ret(kAllow);
  program.load(offsetof(seccomp_data, nr));  // for the compares that follow the block
}

void drop_capabilities() {
  for (int capability = 0; capability <= 63; ++capability)
    if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && errno == EINVAL) break;
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  ::syscall(SYS_capset, &header, none);
}

}  // namespace

bool wall_in_process(const SignalTargets &targets) {
  drop_capabilities();
  Program program;
  program.load(offsetof(seccomp_data, arch));
  program.code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0));
  program.ret(kRefuse);
  program.load(offsetof(seccomp_data, nr));
#if defined(__x86_64__)
  program.code.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kX32Bit, 0, 1));
  program.ret(kRefuse);
#endif
  for (int number : {SYS_ptrace, SYS_process_vm_readv, SYS_process_vm_writev, SYS_tkill})
    program.return_if_equal(static_cast<uint32_t>(number), kRefuse);
#ifdef SYS_pidfd_send_signal
  program.return_if_equal(SYS_pidfd_send_signal, kRefuse);
#endif
  refuse_limit_changes(program);
  // The argument that holds the signal: kill(pid, sig), tgkill(tgid, tid, sig) and the queueing
  // calls alike.
  refuse_sigkill(program, SYS_kill, 1);
  refuse_sigkill(program, SYS_rt_sigqueueinfo, 1);
  refuse_sigkill(program, SYS_tgkill, 2);
  refuse_sigkill(program, SYS_rt_tgsigqueueinfo, 2);
  for (int number : {SYS_kill, SYS_tgkill, SYS_rt_sigqueueinfo, SYS_rt_tgsigqueueinfo})
    refuse_aimed_at(program, number, targets);
  program.ret(kAllow);

  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  sock_fprog filter{static_cast<unsigned short>(program.code.size()), program.code.data()};
  return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
}

}  // namespace orvel

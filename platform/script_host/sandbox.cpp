#include "platform/script_host/sandbox.h"

#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace varnelle::platform {
namespace {

std::size_t mapped_bytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "re");
  if (!statm) return 0;
  unsigned long long pages = 0;
  const int read = std::fscanf(statm, "%llu", &pages);
  std::fclose(statm);
  return read == 1 ? static_cast<std::size_t>(pages) * ::sysconf(_SC_PAGESIZE) : 0;
}

// Everything that reaches outside the process: files, sockets, programs, other processes.
constexpr int kDenied[] = {
    SCMP_SYS(open),          SCMP_SYS(openat),        SCMP_SYS(openat2),
    SCMP_SYS(creat),         SCMP_SYS(truncate),      SCMP_SYS(unlink),
    SCMP_SYS(unlinkat),      SCMP_SYS(rename),        SCMP_SYS(renameat),
    SCMP_SYS(renameat2),     SCMP_SYS(mkdir),         SCMP_SYS(mkdirat),
    SCMP_SYS(rmdir),         SCMP_SYS(link),          SCMP_SYS(linkat),
    SCMP_SYS(symlink),       SCMP_SYS(symlinkat),     SCMP_SYS(chmod),
    SCMP_SYS(fchmodat),      SCMP_SYS(chown),         SCMP_SYS(fchownat),
    SCMP_SYS(socket),        SCMP_SYS(socketpair),    SCMP_SYS(connect),
    SCMP_SYS(bind),          SCMP_SYS(listen),        SCMP_SYS(accept),
    SCMP_SYS(accept4),
    SCMP_SYS(execve),        SCMP_SYS(execveat),      SCMP_SYS(fork),
    SCMP_SYS(vfork),         SCMP_SYS(ptrace),        SCMP_SYS(process_vm_readv),
    SCMP_SYS(process_vm_writev), SCMP_SYS(kill),      SCMP_SYS(mount),
    SCMP_SYS(umount2),       SCMP_SYS(chroot),        SCMP_SYS(pivot_root),
    SCMP_SYS(setns),         SCMP_SYS(unshare),       SCMP_SYS(bpf),
    SCMP_SYS(perf_event_open), SCMP_SYS(io_uring_setup), SCMP_SYS(keyctl),
    SCMP_SYS(add_key),       SCMP_SYS(request_key),   SCMP_SYS(init_module),
    SCMP_SYS(finit_module),  SCMP_SYS(memfd_create),  SCMP_SYS(userfaultfd),
};

bool install_filter() {
  std::unique_ptr<void, void (*)(scmp_filter_ctx)> filter(seccomp_init(SCMP_ACT_ALLOW),
                                                          seccomp_release);
  if (!filter) return false;
  for (int call : kDenied) {
    if (seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EPERM), call, 0) != 0) return false;
  }
  // A clone without CLONE_THREAD makes a process; clone3 hides its flags, so the C library is
  // told it does not exist and falls back to clone.
  if (seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                       SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)) != 0 ||
      seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) != 0)
    return false;
  return seccomp_load(filter.get()) == 0;
}

// Rounded up, so that the limit set from it never leaves a call less than its full allowance.
rlim_t cpu_seconds_used() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto microseconds =
      static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000 +
      static_cast<rlim_t>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  return (microseconds + 999'999) / 1'000'000;
}

}  // namespace

bool enter_sandbox(std::size_t address_space_growth) {
  const std::size_t mapped = mapped_bytes();
  if (mapped == 0) return false;
  const rlimit address_space{mapped + address_space_growth, mapped + address_space_growth};
  const rlimit no_core{0, 0};
  if (::setrlimit(RLIMIT_AS, &address_space) != 0 || ::setrlimit(RLIMIT_CORE, &no_core) != 0)
    return false;
  ::prctl(PR_SET_DUMPABLE, 0);
  return install_filter();
}

void arm_call_deadline(std::chrono::milliseconds time_limit) {
  // Two seconds past the limit, so that the engine's own interrupt can end the call first and
  // keep the engine, even on a machine too busy to run its watchdog at once.
  const auto seconds = static_cast<unsigned>(
      std::chrono::ceil<std::chrono::seconds>(time_limit).count() + 2);
  ::alarm(seconds);
  const rlimit cpu{cpu_seconds_used() + seconds, RLIM_INFINITY};
  ::setrlimit(RLIMIT_CPU, &cpu);
}

void disarm_call_deadline() {
  ::alarm(0);
  const rlimit cpu{RLIM_INFINITY, RLIM_INFINITY};
  ::setrlimit(RLIMIT_CPU, &cpu);
}

}  // namespace varnelle::platform

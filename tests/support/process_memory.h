#pragma once
// What /proc says of a process's memory, for the tests and benchmarks that bound it.

#include <sys/types.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace varnelle::test {

// A memory field of /proc/PID/status ("VmRSS", "VmHWM", ...) in bytes, of this process when pid
// is 0; 0 when it cannot be read.
inline std::size_t status_bytes(const std::string& field, pid_t pid = 0) {
  std::ifstream status(pid == 0 ? std::string("/proc/self/status")
                                : "/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = field + ":";
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(prefix)) return std::stoull(line.substr(prefix.size())) * 1024;
  return 0;
}

// Starts this process's peak (VmHWM) again from its present size.
inline void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace varnelle::test

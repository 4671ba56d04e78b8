#pragma once
// Programs started by tests and benchmarks.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "test_servers/free_port.h"

namespace varnelle::service::testing {

// Starts a program with the environment of this process, changed by env_extra ("NAME=value"
// each), its standard output on stdout_fd (-1: /dev/null) and its standard error discarded.
// The process id, or -1.
pid_t spawn_program(const std::vector<std::string>& args, const std::vector<std::string>& env_extra,
                    int stdout_fd = -1);

// A program with its standard output on a pipe; killed when it goes out of scope.
class ChildProgram {
 public:
  // argv[0] is the program's path; env_extra as for spawn_program.
  ChildProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra = {});
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  pid_t pid() const { return pid_; }

  // The next line of standard output, or "" when none comes within the time.
  std::string read_line(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Everything up to the end of standard output.
  std::string read_all();
  // Sends sig and waits for the exit status (128 + the signal when a signal ended it).
  int stop(int sig);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

using test::free_loopback_port;

}  // namespace varnelle::service::testing

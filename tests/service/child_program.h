#pragma once
// A program started by a test, its standard output on a pipe; killed when it goes out of scope.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace varnelle::service::testing {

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

// A loopback TCP port that was free a moment ago.
int free_loopback_port();

}  // namespace varnelle::service::testing

#pragma once
// The client's side of varnelle-script-host, the program that runs script engines for the script
// control. The host keeps one engine that has run the prelude and forks a sandboxed process for
// each engine the control asks for: a copy of that prepared engine (warm) or a fresh one (cold).
// Whatever a script does there, the worst the control sees is a closed socket.
//
// The host is found beside the running program (else where the build put it). The first preload
// or engine joins the lasting host of this user when one answers, and starts one otherwise.

#include <memory>
#include <mutex>
#include <sys/types.h>
#include <vector>

#include "platform/script_watchdog.h"
#include "platform/script_wire.h"

namespace varnelle::platform {

class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  ~OwnedFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

class ScriptEngineHost {
 public:
  static ScriptEngineHost& instance();

  // Calls that each succeed without a value; an engine whose first calls are exactly these can
  // start as a warm copy. The first prelude given stays; it starts the host without waiting for it.
  void preload(std::vector<ScriptCall> prelude);
  std::shared_ptr<const std::vector<ScriptCall>> prelude() const;

  // A socket to a new engine process, or none when the host cannot make one.
  OwnedFd open_engine(bool warm, const ScriptLimits& limits);

 private:
  ScriptEngineHost() = default;
  bool start();
  bool wait_until_ready();
  bool request_engine(int engine_end, bool warm, const ScriptLimits& limits);
  void stop();

  mutable std::mutex mutex_;
  std::shared_ptr<const std::vector<ScriptCall>> prelude_ =
      std::make_shared<std::vector<ScriptCall>>();
  bool prelude_set_ = false;
  OwnedFd control_;
  pid_t pid_ = -1;  // a host this program started and has to stop
  bool detaches_ = false;
  bool ready_ = false;
};

}  // namespace varnelle::platform

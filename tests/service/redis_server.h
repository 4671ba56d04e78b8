#pragma once
// A redis-server of the test's own on a free loopback port, keeping nothing on disk.

#include <memory>
#include <string>

#include "child_program.h"

namespace varnelle::service::testing {

class RedisServer {
 public:
  RedisServer();
  int port() const { return port_; }
  // "redis://127.0.0.1:PORT/DATABASE"; each database starts empty.
  std::string url(int database = 0) const;

 private:
  int port_ = 0;
  std::unique_ptr<ChildProgram> program_;
};

}  // namespace varnelle::service::testing

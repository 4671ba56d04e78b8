#pragma once
// What the script control and its engine process say to each other over a stream socket: a call
// (AddCode or Eval with its code) one way, the call's outcome the other. Both ends are ours, but the
// engine end runs whatever a reply holds, so the control reads outcomes with a deadline and a bound.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com_object.h"

namespace varnelle::platform {

enum class ScriptCallKind : std::uint8_t { kAddCode = 1, kEval = 2 };

struct ScriptCall {
  ScriptCallKind kind;
  std::u16string code;
  friend bool operator==(const ScriptCall&, const ScriptCall&) = default;
};

// What the control asks the host for, sent with the engine's end of a socket pair.
struct EngineRequest {
  bool warm;
  std::uint32_t time_ms;
  std::uint64_t memory_growth;
};

// Sends request with engine_fd passed along; false when the other end has gone.
bool send_engine_request(int fd, const EngineRequest& request, int engine_fd);
// The next request and the descriptor that came with it; false when the sender has gone.
bool receive_engine_request(int fd, EngineRequest& request, int& engine_fd);

using WireDeadline = std::chrono::steady_clock::time_point;

// Writes all of data, without SIGPIPE when the other end has gone; false when it has.
bool write_all(int fd, const void* data, std::size_t size);
// Reads exactly size bytes; false on end of stream, error or a passed deadline.
bool read_all(int fd, void* data, std::size_t size,
              std::optional<WireDeadline> deadline = std::nullopt);

bool send_call(int fd, ScriptCallKind kind, std::u16string_view code);
std::optional<ScriptCall> receive_call(int fd);

bool send_outcome(int fd, const CallOutcome& outcome);
// The outer nullopt: the stream broke, the deadline passed or the outcome was malformed.
std::optional<CallOutcome> receive_outcome(int fd, WireDeadline deadline);

}  // namespace varnelle::platform

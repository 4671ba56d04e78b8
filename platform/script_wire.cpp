/*
 * Frames calls and outcomes as a kind byte followed by a kind-specific payload in the host's byte
 * order. Strings go as a 32-bit count of UTF-16 units followed by the units. An engine request
 * goes as the raw struct in one sendmsg with a descriptor attached through SCM_RIGHTS. Each read
 * goes through read_all, which can stop at a deadline, and each string length is checked against
 * its bound before anything is allocated.
 */
#include "platform/script_wire.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace varnelle::platform {
namespace {

enum class ValueKind : std::uint8_t { kEmpty, kBool, kNumber, kString, kFailed };

// No longer code goes to an engine (a reply of tens of megabytes still does), and no longer
// string comes back: a longer one is a failed call, not an allocation the engine chooses.
constexpr std::uint32_t kMaxCallUnits = std::uint32_t{1} << 25;
// In bytes, a call carries at most 64 MiB of code and an outcome string at most 16 MiB.
constexpr std::uint32_t kMaxOutcomeUnits = std::uint32_t{1} << 23;

void put_bytes(std::string& out, const void* data, std::size_t size) {
  out.append(static_cast<const char*>(data), size);
}

void put_string(std::string& out, const std::u16string& s) {
  // The cast can truncate, so callers check the size first; send_outcome checks against
  // kMaxOutcomeUnits.
  const auto units = static_cast<std::uint32_t>(s.size());
  put_bytes(out, &units, sizeof units);
  put_bytes(out, s.data(), s.size() * sizeof(char16_t));
}

std::optional<std::u16string> get_string(int fd, std::uint32_t max_units,
                                        std::optional<WireDeadline> deadline) {
  std::uint32_t units = 0;
  // The bound is checked before the string is sized, so a peer's length field cannot force a large
  // allocation.
  if (!read_all(fd, &units, sizeof units, deadline) || units > max_units) return std::nullopt;
  std::u16string s(units, u'\0');
  if (!read_all(fd, s.data(), s.size() * sizeof(char16_t), deadline)) return std::nullopt;
  return s;
}

// A request with room for the one descriptor that travels with it.
struct RequestMessage {
  // recvmsg writes the request through payload; sendmsg only reads it.
  explicit RequestMessage(const EngineRequest& request)
      : payload{const_cast<EngineRequest*>(&request), sizeof request} {
    header.msg_iov = &payload;
    header.msg_iovlen = 1;
    header.msg_control = space;
    header.msg_controllen = sizeof space;
  }
  // Not copyable: header points at this object's own payload and space, and a copy would keep
  // pointing into the original.
  RequestMessage(const RequestMessage&) = delete;
  RequestMessage& operator=(const RequestMessage&) = delete;

  iovec payload;
  // Zeroed and aligned so that CMSG_FIRSTHDR and CMSG_DATA can address the one int descriptor
  // inside it.
  alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
  msghdr header{};
};

}  // namespace

bool send_engine_request(int fd, const EngineRequest& request, int engine_fd) {
  RequestMessage message(request);
  cmsghdr* rights = CMSG_FIRSTHDR(&message.header);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(rights), &engine_fd, sizeof(int));
  // True only when the whole struct went out in one message along with the descriptor.
  return ::sendmsg(fd, &message.header, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request);
}

bool receive_engine_request(int fd, EngineRequest& request, int& engine_fd) {
  RequestMessage message(request);
  for (;;) {
    const ssize_t n = ::recvmsg(fd, &message.header, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    // A zero return when the sender has gone, an error or a short message all fail here.
    if (n != static_cast<ssize_t>(sizeof request)) return false;
    cmsghdr* rights = CMSG_FIRSTHDR(&message.header);
    // A message without a descriptor is refused, so engine_fd is written only when one arrived.
    if (!rights || rights->cmsg_type != SCM_RIGHTS) return false;
    std::memcpy(&engine_fd, CMSG_DATA(rights), sizeof(int));
    return true;
  }
}

bool write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, std::size_t size, std::optional<WireDeadline> deadline) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    if (deadline) {
      // Rounded up, so 0.4 ms left becomes a 1 ms poll rather than a zero timeout that fails at
      // once; the time left is worked out again after each partial read or EINTR.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd readable{fd, POLLIN, 0};
      const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
    }
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The code is written from where it lies: a reply of tens of megabytes is not copied again.
bool send_call(int fd, ScriptCallKind kind, std::u16string_view code) {
  // Checked before the cast to uint32_t, so an oversized view cannot wrap its length field.
  if (code.size() > kMaxCallUnits) return false;
  std::string head(1, static_cast<char>(kind));
  const auto units = static_cast<std::uint32_t>(code.size());
  put_bytes(head, &units, sizeof units);
  return write_all(fd, head.data(), head.size()) &&
         write_all(fd, code.data(), code.size() * sizeof(char16_t));
}

std::optional<ScriptCall> receive_call(int fd) {
  ScriptCallKind kind;
  if (!read_all(fd, &kind, 1)) return std::nullopt;
  // A kind byte outside the two known values makes the call malformed.
  if (kind != ScriptCallKind::kAddCode && kind != ScriptCallKind::kEval) return std::nullopt;
  // No deadline here, so this read blocks until the code arrives or the stream ends.
  auto code = get_string(fd, kMaxCallUnits, std::nullopt);
  if (!code) return std::nullopt;
  return ScriptCall{kind, std::move(*code)};
}

bool send_outcome(int fd, const CallOutcome& outcome) {
  std::string message;
  auto put_kind = [&](ValueKind kind) { message.push_back(static_cast<char>(kind)); };
  if (!outcome) {
    put_kind(ValueKind::kFailed);
  } else if (outcome->holds<bool>()) {
    put_kind(ValueKind::kBool);
    message.push_back(outcome->get<bool>() ? 1 : 0);
  } else if (outcome->holds<double>()) {
    put_kind(ValueKind::kNumber);
    const double x = outcome->get<double>();
    put_bytes(message, &x, sizeof x);
  } else if (outcome->holds<std::u16string>()) {
    if (outcome->get<std::u16string>().size() > kMaxOutcomeUnits)
      return send_outcome(fd, call_failed());
    put_kind(ValueKind::kString);
    put_string(message, outcome->get<std::u16string>());
  } else {
    put_kind(ValueKind::kEmpty);
  }
  return write_all(fd, message.data(), message.size());
}

std::optional<CallOutcome> receive_outcome(int fd, WireDeadline deadline) {
  ValueKind kind;
  if (!read_all(fd, &kind, 1, deadline)) return std::nullopt;
  switch (kind) {
    case ValueKind::kFailed:
      return CallOutcome(call_failed());
    case ValueKind::kEmpty:
      return call_ok();
    case ValueKind::kBool: {
      char b = 0;
      if (!read_all(fd, &b, 1, deadline)) return std::nullopt;
      return call_ok(Variant(b != 0));
    }
    case ValueKind::kNumber: {
      double x = 0;
      if (!read_all(fd, &x, sizeof x, deadline)) return std::nullopt;
      return call_ok(Variant(x));
    }
    case ValueKind::kString: {
      auto s = get_string(fd, kMaxOutcomeUnits, deadline);
      if (!s) return std::nullopt;
      return call_ok(Variant(std::move(*s)));
    }
  }
  // A kind byte that matches no case lands here and counts as malformed.
  return std::nullopt;
}

}  // namespace varnelle::platform

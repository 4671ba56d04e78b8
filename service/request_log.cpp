/*
 * Builds one log line per request: format joins the method, path, status and duration, with method
 * and path passed through printable. write adds a UTC stamp and prints the line under mutex_, so
 * lines from concurrent requests never interleave, and flushes it at once.
 */
#include "service/request_log.h"

#include <ctime>

namespace varnelle::service {
namespace {

// Paths come from the peer: only printable ASCII goes to the log, and not too much of it.
std::string printable(std::string_view text, std::size_t limit) {
  // Space and control bytes become %XX, so a line always splits on spaces into its fields. For
  // example, "a b\n" becomes "a%20b%0A".
  std::string out;
  for (char c : text.substr(0, limit)) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7F) {
      out += c;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  // The limit counts input bytes before escaping, so a path can take up to three times 200
  // characters, plus "...".
  if (text.size() > limit) out += "...";
  return out;
}

}  // namespace

std::string RequestLog::format(std::string_view method, std::string_view path, int status,
                               double duration_ms) {
  // A negative duration keeps the "-" placeholder.
  char duration[32] = "-";
  if (duration_ms >= 0) std::snprintf(duration, sizeof duration, "%.1fms", duration_ms);
  return printable(method.empty() ? "-" : method, 16) + " " + printable(path.empty() ? "-" : path, 200) + " " +
         std::to_string(status) + " " + duration;
}

void RequestLog::write(std::string_view method, std::string_view path, int status,
                       double duration_ms) {
  std::string line = format(method, path, status, duration_ms);
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  // The stamp and line are built outside the lock; only the write and the flush are serialized.
  std::lock_guard lock(mutex_);
  std::fprintf(out_, "%s %s\n", stamp, line.c_str());
  std::fflush(out_);
}

}  // namespace varnelle::service

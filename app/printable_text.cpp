/*
 * Escapes a UTF-8 line byte by byte. ASCII controls are matched directly, escaped_code_point picks
 * out the few multi-byte sequences that get escaped, and every other byte is copied unchanged.
 */
#include "app/printable_text.h"

#include <cstdio>

namespace varnelle {
namespace {

// The code point of a UTF-8 sequence that starts at text[i] and is escaped, else 0; sets length.
char32_t escaped_code_point(std::string_view text, std::size_t i, std::size_t& length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  if (byte(0) == 0xC2 && i + 1 < text.size() && byte(1) >= 0x80 && byte(1) <= 0x9F) {
    length = 2;
    return byte(1);  // C1 controls U+0080..U+009F
  }
  if (byte(0) == 0xE2 && i + 2 < text.size()) {
    // Decodes three bytes under the E2 lead. For example, E2 80 A8 gives 0x2000 + 0 + 0x28 =
    // U+2028, and E2 81 A6 gives 0x2000 + 0x40 + 0x26 = U+2066.
    const char32_t c = 0x2000 + ((byte(1) & 0x3F) << 6) + (byte(2) & 0x3F);
    const bool separator_or_bidi = (byte(1) == 0x80 && c >= 0x2028 && c <= 0x202E) ||
                                   (byte(1) == 0x81 && c >= 0x2066 && c <= 0x2069);
    // The third byte must be a continuation byte, or the sequence passes through unescaped.
    if (separator_or_bidi && (byte(2) & 0xC0) == 0x80) {
      length = 3;
      return c;
    }
  }
  return 0;
}

}  // namespace

std::string printable_line(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  char escape[8];
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    std::size_t length = 1;
    if (c == '\\') {
      // Doubling the backslash keeps a literal \n in the text apart from an escaped newline.
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else if (const char32_t code_point = escaped_code_point(utf8, i, length)) {
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(code_point));
      out += escape;
    } else {
      // Unescaped multi-byte characters are copied one byte at a time, since length stays 1.
      out += static_cast<char>(c);
    }
    i += length;
  }
  return out;
}

}  // namespace varnelle

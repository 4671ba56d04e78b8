/*
 * Checks that printable_line escapes backslashes, control characters, C1 codes, line and paragraph
 * separators and bidi controls, while ordinary text, no-break spaces, ellipses and a cut-off UTF-8
 * tail stay as they are.
 */
#include "app/printable_text.h"

#include <gtest/gtest.h>

namespace varnelle {
namespace {

TEST(PrintableLine, EscapesWhatCouldDriveATerminalOrBreakTheLine) {
  struct Case {
    const char* text;
    const char* printed;
  };
  const Case cases[] = {
      {"plain text, 中文 ✓", "plain text, 中文 ✓"},
      {"a\\b", "a\\\\b"},
      {"one\ntwo\r\tthree", "one\\ntwo\\r\\tthree"},
      {"\x1b[2J\x07\x7f", "\\x1B[2J\\x07\\x7F"},
      {"c1 \xC2\x9B" "31m, \xC2\x85, \xC2\xA0", "c1 \\u009B31m, \\u0085, \xC2\xA0"},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", "line\\u2028para\\u2029"},
      {"\xE2\x80\xAEtxt.exe \xE2\x81\xA6x\xE2\x81\xA9 \xE2\x80\xA6", "\\u202Etxt.exe \\u2066x\\u2069 \xE2\x80\xA6"},
      {"cut \xE2\x80", "cut \xE2\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(printable_line(c.text), c.printed) << c.text;
  // The embedded NUL needs an explicit length of 7; as a C string the text would end before it.
  EXPECT_EQ(printable_line(std::string_view("nul\0end", 7)), "nul\\x00end");
}

}  // namespace
}  // namespace varnelle

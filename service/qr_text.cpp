#include "service/qr_text.h"

#include <iconv.h>


namespace varnelle::service {
namespace {

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

bool has_private_use(std::string_view utf8) {
  // U+E000..U+F8FF is EE 80 80..EF A3 BF; planes 15 and 16 start with F3 B0 and F4.
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    if (c == 0xEE || (c == 0xEF && next <= 0xA3) || (c == 0xF3 && next >= 0xB0) || c == 0xF4)
      return true;
  }
  return false;
}

// Nothing when a byte does not belong to the character set or lands in a private-use area:
// GB18030 and CP932 map their user-defined rows there, and text that lands there is some other
// character set read wrongly.
std::optional<std::string> to_utf8_from(std::string_view in, const char* charset) {
  Iconv converter("UTF-8", charset);
  if (!converter.ok()) return std::nullopt;
  // A byte grows to at most three: a CP932 half-width katakana becomes U+FF61..U+FF9F.
  std::string out(in.size() * 3 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  if (iconv(converter.get(), &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1))
    return std::nullopt;
  out.resize(out.size() - dst_left);
  if (has_private_use(out)) return std::nullopt;
  return out;
}

// Japanese with kana (U+3040..U+30FF, E3 81..E3 83) and without half-width katakana (U+FF61..
// U+FF9F, EF BD A1..EF BE 9F). GBK text read as Shift-JIS is full of half-width katakana, as its
// common lead bytes are single katakana there; Japanese text rarely has any.
bool reads_as_japanese(std::string_view utf8) {
  bool kana = false;
  for (std::size_t i = 0; i + 1 < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const auto next = static_cast<unsigned char>(utf8[i + 1]);
    if (c == 0xE3 && next >= 0x81 && next <= 0x83) kana = true;
    if (c == 0xEF && (next == 0xBD || next == 0xBE)) return false;
  }
  return kana;
}

// Every double-byte GB18030 character ends in an ASCII letter or sign (0x40..0x7E). Simplified
// Chinese text nearly always has common characters, whose second byte is 0xA1 or more; Latin-1
// text gets such pairs from an accented letter before a plain one, as in "M\xFCller".
bool pairs_all_end_in_ascii(std::string_view bytes) {
  bool any_pair = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80 || i + 1 == bytes.size()) continue;
    const auto next = static_cast<unsigned char>(bytes[i + 1]);
    if (next >= 0x30 && next <= 0x39) {  // a four-byte sequence
      i += 3;
      continue;
    }
    if (next < 0x40 || next > 0x7E) return false;
    any_pair = true;
    ++i;
  }
  return any_pair;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    unsigned char c = *p;
    int length;
    std::uint32_t code;
    if (c < 0x80) {
      ++p;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (end - p < length) return false;
    for (int i = 1; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    p += length;
  }
  return true;
}

std::optional<std::string> unmarked_text_to_utf8(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (is_valid_utf8(text)) return std::string(text);
  // Checked before GB18030, which reads nearly every Shift-JIS text too, as other characters.
  if (auto japanese = to_utf8_from(text, "CP932"); japanese && reads_as_japanese(*japanese))
    return japanese;
  if (pairs_all_end_in_ascii(text)) return std::nullopt;
  return to_utf8_from(text, "GB18030");
}

std::optional<std::string> shift_jis_to_utf8(std::span<const std::uint8_t> bytes) {
  return to_utf8_from({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, "CP932");
}

std::string latin1_to_utf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

}  // namespace varnelle::service

#pragma once
// The text of a code's bytes that carry no ECI marker: valid UTF-8 as it is; Shift-JIS when it
// reads as Japanese with kana; else GB18030, the superset of GBK that writers of such codes mostly
// use, when every byte reads as a real character and the text does not look like Latin-1.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnelle::service {

// Strict: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Nothing when the bytes are neither: the caller then takes its decoder's own guess, which reads
// Latin-1 and Shift-JIS right, rather than sending replacement characters.
std::optional<std::string> unmarked_text_to_utf8(std::span<const std::uint8_t> bytes);

// The bytes read as Shift-JIS (Microsoft's CP932); nothing when they are not.
std::optional<std::string> shift_jis_to_utf8(std::span<const std::uint8_t> bytes);

// Each byte as the Latin-1 character of that number.
std::string latin1_to_utf8(std::span<const std::uint8_t> bytes);

}  // namespace varnelle::service

#pragma once
// How many pixels the service reads a picture at, and what reading it costs in memory, told from
// its header before anything is decoded.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace varnelle::service {

// A picture of up to 32 Mi pixels (a 24-megapixel photo with room to spare) is read whole; a
// larger JPEG is read at 1/2, 1/4 or 1/8 of its size, and anything else larger is refused. Even
// the largest QR code, 177 modules wide, needs far fewer pixels than this.
inline constexpr std::uint64_t kQrPixelLimit = 32ull * 1024 * 1024;

// The bytes a decode of picture takes at its peak; nullopt when the picture declares more
// pixels than kQrPixelLimit allows.
std::optional<std::size_t> decode_cost(std::span<const std::uint8_t> picture);

}  // namespace varnelle::service

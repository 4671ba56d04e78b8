#pragma once
// Texts of hostile replies: what a reply the client evaluates as script can cost it.

#include <cstddef>
#include <string>

namespace varnelle::test {

inline std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// An object of count members, "k0" to "k<count-1>".
inline std::string many_members(std::size_t count) {
  std::string out = "{";
  for (std::size_t i = 0; i < count; ++i) out += "\"k" + std::to_string(i) + "\":0,";
  out.back() = '}';
  return out;
}

}  // namespace varnelle::test

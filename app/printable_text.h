#pragma once
// Text from a QR code or a service, made safe to print on a terminal one item per line.

#include <string>
#include <string_view>

namespace varnelle {

// Escapes what could drive a terminal or break the one-line form, so every escape reads back
// unambiguously: \\ for a backslash; \n, \r and \t; \xHH for the other C0 controls and DEL;
// \uHHHH for the C1 controls, the line and paragraph separators and the bidirectional controls.
// Everything else, valid UTF-8 or not, stays as it is.
std::string printable_line(std::string_view utf8);

}  // namespace varnelle

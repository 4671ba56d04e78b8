/*
 * Header names are matched without regard to ASCII case. set_header appends the new field after
 * dropping every earlier field of that name.
 */
#include "service/http_message.h"

#include <algorithm>
#include <cctype>

namespace varnelle::service {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // The cast to unsigned char keeps tolower defined for bytes above 127; ranges::equal also
    // fails when the lengths differ.
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string HttpRequest::header(std::string_view name) const {
  auto it = std::ranges::find_if(headers, [&](const auto& h) { return same_name(h.first, name); });
  return it == headers.end() ? std::string() : it->second;
}

std::vector<std::string> HttpRequest::headers_named(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) values.push_back(value);
  return values;
}

void HttpResponse::set_header(std::string_view name, std::string value) {
  // Every earlier field of that name is removed, so repeated headers collapse into one at the end
  // of the list.
  std::erase_if(headers, [&](const auto& h) { return same_name(h.first, name); });
  headers.emplace_back(std::string(name), std::move(value));
}

void HttpResponse::set_content(std::string content, std::string_view content_type) {
  body = std::move(content);
  set_header("Content-Type", std::string(content_type));
}

}  // namespace varnelle::service

/*
 * Sends one HTTP request through a COM HTTP request object and returns the response body. It also
 * fills whichever outputs the caller asked for: response headers, status and the cookies the reply
 * set. The steps run in order: pick the method, create or reuse the object, set timeouts and
 * proxy, Open, set options, add headers, Send, then read the reply. Each optional output is bound
 * either to the caller's variable or to a local scratch one, so the same code writes it either
 * way. When cookies were sent and auto-merge is on, the caller's cookie text and the returned
 * cookies both become the merged list.
 */
#include "net/web_request.h"

#include <array>
#include <cmath>
#include <limits>

#include "codec/base64.h"
#include "net/cookies.h"
#include "platform/com.h"
#include "platform/http_request.h"
#include "text/text_helpers.h"

namespace varnelle {
namespace {

using platform::ComObject;
using platform::HttpRequest;
using platform::Variant;

// Indexed by options.method after its range check; index 1 is POST.
constexpr std::array<const char*, 8> kMethodNames = {"GET",     "POST",   "HEAD",  "PUT",
                                                     "OPTIONS", "DELETE", "TRACE", "CONNECT"};
constexpr std::int32_t kMethodPost = 1;
// Used for all four timeouts when timeout_seconds is 0 or negative but not -1.
constexpr std::int32_t kDefaultTimeoutMs = 15000;
constexpr std::int32_t kProxyAuthBasic = 1;

const Text kDefaultUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
const Text kDefaultLanguage = "zh-cn";
const Text kDefaultContentType = "application/x-www-form-urlencoded";
const Text kLineBreak = "\r\n";

bool contains(const Text& text, const Text& key) { return find_text(text, key) != -1; }

// Browser-like defaults for every header the caller left out. Each key is searched anywhere in
// the text, so "X-Referer:" counts as a referrer.
Text complete_headers(Text headers, const Text& url, bool is_post) {
  // Empty headers get Accept on its own, with no leading line break.
  if (headers.empty()) {
    headers = "Accept: */*";
  } else if (!contains(headers, "Accept:")) {
    headers = concat_text(headers, kLineBreak, "Accept: */*");
  }
  if (!contains(headers, "Referer:")) headers = concat_text(headers, kLineBreak, "Referer: ", url);
  if (!contains(headers, "Accept-Language:")) {
    headers = concat_text(headers, kLineBreak, "Accept-Language: ", kDefaultLanguage);
  }
  if (!contains(headers, "User-Agent:")) {
    headers = concat_text(headers, kLineBreak, "User-Agent: ", kDefaultUserAgent);
  }
  if (is_post) {
    // The lowercase name is rewritten to its capitalised form so that the check below matches it
    // and no second Content-Type is added.
    if (contains(headers, "content-type")) {
      headers = replace_text(headers, "content-type", "Content-Type");
    }
    if (!contains(headers, "Content-Type:")) {
      headers = concat_text(headers, kLineBreak, "Content-Type: ", kDefaultContentType);
    }
  }
  return headers;
}

void set_header(const ComObject& request, const Text& name, const Text& value) {
  request.call<HttpRequest>([&](HttpRequest& r) {
    return r.SetRequestHeader(Variant::from_text(name), Variant::from_text(value));
  });
}

void set_header_lines(const ComObject& request, const Text& headers) {
  // A single header with no CRLF is set directly; otherwise each non-empty line is split into name
  // and value.
  if (!contains(headers, kLineBreak)) {
    set_header(request, header_name(headers), header_value(headers));
    return;
  }
  for (const Text& line : split_text(headers, kLineBreak)) {
    if (!line.empty()) set_header(request, header_name(line), header_value(line));
  }
}

// The name=value pair of every "Set-Cookie" line, joined by "; ".
Text collect_cookies(const Text& response_headers) {
  Text cookies;
  for (const Text& line : split_text(response_headers, kLineBreak)) {
    // The text before ": " must be exactly "Set-Cookie".
    if (!text_equal(text_left_of(line, ": "), "Set-Cookie")) continue;
    // Attributes are dropped: "Set-Cookie: id=7; Path=/" gives "id=7".
    Text item = contains(line, ";")
                    ? trim_spaces(text_between(line, "Set-Cookie:", ";"))
                    : trim_spaces(replace_text(line, "Set-Cookie:", "", 1, std::nullopt, false));
    cookies = concat_text(cookies, item, "; ");
  }
  // Removes the "; " left after the last item.
  return text_left(cookies, text_length(cookies) - 2);
}

std::int32_t truncate_to_int32(double x) {
  // Truncates first, then checks the range; NaN fails both comparisons and gives 0.
  double whole = std::trunc(x);
  if (!(whole >= std::numeric_limits<std::int32_t>::min() &&
        whole <= std::numeric_limits<std::int32_t>::max())) {
    return 0;
  }
  return static_cast<std::int32_t>(whole);
}

}  // namespace

Bytes web_request(const Text& url, const WebRequestOptions& options) {
  // Merging is on unless the caller turns it off.
  const bool auto_merge = options.auto_merge_cookies.value_or(true);
  platform::ComInitialization com;

  std::int32_t method = options.method;
  // A method outside 0 to 7 falls back to GET.
  if (method < 0 || method > 7) method = 0;
  const Text method_name = kMethodNames[method];

  ComObject request;
  if (options.request_object) {
    // A request object passed by the caller is used in place of a new one.
    request = *options.request_object;
  } else if (!platform::create_object(platform::kHttpRequestProgId, request)) {
    return {};
  }

  if (options.timeout_seconds != -1) {
    // A timeout of -1 keeps the object's own timeouts; 30 seconds becomes 30000 ms, with the
    // multiplication done in 64 bits.
    std::int32_t ms = options.timeout_seconds <= 0
                          ? kDefaultTimeoutMs
                          : static_cast<std::int32_t>(std::int64_t{options.timeout_seconds} * 1000);
    request.call<HttpRequest>([&](HttpRequest& r) { return r.SetTimeouts(ms, ms, ms, ms); });
  }

  if (!options.proxy.empty()) {
    request.call<HttpRequest>([&](HttpRequest& r) {
      return r.SetProxy(platform::kProxySettingProxy, Variant::from_text(options.proxy));
    });
    if (!options.proxy_user.empty() &&
        options.proxy_auth_mode.value_or(kProxyAuthBasic) == kProxyAuthBasic) {
      Bytes credentials =
          text_to_bytes(concat_text(options.proxy_user, ":", options.proxy_password));
      set_header(request, "Proxy-Authorization", concat_text("Basic ", base64_encode(credentials)));
    }
  }

  request.call<HttpRequest>([&](HttpRequest& r) {
    // The third argument, false, makes Open synchronous, so Send returns only once the reply has
    // arrived.
    return r.Open(Variant::from_text(method_name), Variant::from_text(url), Variant(false));
  });
  if (options.no_redirect) {
    request.call<HttpRequest>([&](HttpRequest& r) {
      return r.put_Option(platform::kOptionEnableRedirects, Variant(std::int32_t{0}));
    });
  }
  // The request object's certificate checks stay on: ignoring them would let anyone on the path
  // pose as the service.

  Text scratch_headers;
  // Bound to the caller's text when one is given, so the completed headers are written back to it.
  Text& headers = options.headers ? *options.headers : scratch_headers;
  headers = complete_headers(headers, url, method == kMethodPost);

  if (options.cookies) set_header(request, "Cookie", *options.cookies);
  set_header_lines(request, headers);

  // A non-empty byte body takes precedence; otherwise post_text is sent, which may be empty.
  if (options.post_bytes && !options.post_bytes->empty()) {
    request.call<HttpRequest>([&](HttpRequest& r) { return r.Send(Variant(*options.post_bytes)); });
  } else {
    request.call<HttpRequest>(
        [&](HttpRequest& r) { return r.Send(Variant::from_text(options.post_text)); });
  }

  Bytes body = request.call<HttpRequest>([](HttpRequest& r) { return r.ResponseBody(); }).bytes();

  Text scratch_response_headers;
  Text& response_headers =
      options.response_headers ? *options.response_headers : scratch_response_headers;
  response_headers =
      request.call<HttpRequest>([](HttpRequest& r) { return r.GetAllResponseHeaders(); }).text();

  std::int32_t scratch_status = 0;
  std::int32_t& status = options.status ? *options.status : scratch_status;
  status = truncate_to_int32(
      request.call<HttpRequest>([](HttpRequest& r) { return r.Status(); }).number());

  Text scratch_returned_cookies;
  Text& returned_cookies =
      options.returned_cookies ? *options.returned_cookies : scratch_returned_cookies;
  returned_cookies = collect_cookies(response_headers);

  if (auto_merge && options.cookies) {
    // merge_cookies also rewrites *options.cookies, so the caller's sent cookies and the returned
    // ones end up as the same merged text.
    returned_cookies = merge_cookies(*options.cookies, returned_cookies);
  }
  return body;
}

}  // namespace varnelle

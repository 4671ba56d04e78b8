/*
 * Routes HTTP requests to the page, the upload handler and the decode handler. handle wraps route,
 * turns any std::exception into a 500, and adds three headers to every response. upload checks the
 * client id and the multipart body, then stores the file bytes under the caller's session and
 * address. decode takes an upload back by path and session, so each upload decodes at most once,
 * then waits for a turn at decode_gate_ weighted by decode_cost before running decode_qr_codes.
 * store_ and decode_gate_ are shared by all requests.
 */
#include "service/routes.h"

#include <algorithm>

#include "image/image.h"
#include "service/client_address.h"
#include "service/decode_cost.h"
#include "service/form_fields.h"
#include "service/json_reply.h"
#include "service/multipart.h"
#include "service/qr_decoder.h"
#include "service/session.h"

namespace varnelle::service {
namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
// A decode request holds one short path; anything much longer is not one.
constexpr std::size_t kMaxFormBody = 64 * 1024;

std::string session_of(const HttpRequest& req) {
  // With no usable session cookie the session is empty, and kPut then skips the per-session share.
  return session_from_cookies(req.headers_named("Cookie")).value_or("");
}

// The extension comes from the sniffed bytes, never from the client's file name. Both PCX kinds
// give "pcx"; an unknown format gives "bin".
std::string_view extension_of(image::Format format) {
  switch (format) {
    case image::Format::bmp: return "bmp";
    case image::Format::jpeg: return "jpg";
    case image::Format::png: return "png";
    case image::Format::ico: return "ico";
    case image::Format::cur: return "cur";
    case image::Format::gif: return "gif";
    case image::Format::pcx8:
    case image::Format::pcx1: return "pcx";
    case image::Format::none: break;
  }
  return "bin";
}

void reply(HttpResponse& res, int status, const std::string& json) {
  res.status = status;
  res.set_content(json, kJson);
}

const char* status_text(int status) {
  switch (status) {
    case 400: return "bad request";
    case 404: return "no such path";
    case 405: return "method not allowed";
    case 413: return "the request body is too large";
    case 431: return "the request head is too large";
    default: return "error";
  }
}

}  // namespace

std::string Routes::address_of(const HttpRequest& req) const {
  return client_address(req.remote_addr, req.headers_named("X-Forwarded-For"),
                        options_.trusted_proxy);
}

Routes::Routes(const ServiceOptions& options)
    : options_(options),
      store_(make_upload_store(options)),
      page_(make_decode_page(options.client_id)),
      decode_gate_(options.decode_memory, options.threads) {}

std::size_t Routes::body_limit(const HttpRequest& req) const {
  // The limit is chosen before the body is read, so only POST /upload.php may send max_upload
  // bytes; every other request, unknown paths included, is held to 64 KiB.
  return req.method == "POST" && req.path == "/upload.php" ? options_.max_upload : kMaxFormBody;
}

void Routes::handle(const HttpRequest& req, HttpResponse& res) {
  try {
    route(req, res);
  } catch (const std::exception&) {
    // The response is reset so no partly built reply leaks out. The headers below come after the
    // try, so a 500 gets them too.
    res = {};
    reply(res, 500, error_reply(500, "internal error"));
  }
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
}

void Routes::route(const HttpRequest& req, HttpResponse& res) {
  // Set while the request was being read, and answered before the method or path is looked at.
  if (req.refused_status != 0) {
    return reply(res, req.refused_status,
                 error_reply(req.refused_status, status_text(req.refused_status)));
  }
  if (req.method == "GET" || req.method == "HEAD") {
    if (req.path == "/deqr/") return serve_page(req, res);
    // Both redirect to the trailing-slash form, the only path that serves the page.
    if (req.path == "/" || req.path == "/deqr") {
      res.status = 302;
      return res.set_header("Location", "/deqr/");
    }
    return reply(res, 404, error_reply(404, status_text(404)));
  }
  if (req.method == "POST") {
    if (req.path == "/upload.php") return upload(req, res);
    if (req.path == "/apis/up/deqrimg") return decode(req, res);
    // The body of an unknown path was still read, within bounds, so the connection stays sound.
    return reply(res, 404, error_reply(404, status_text(404)));
  }
  res.set_header("Allow", "GET, HEAD, POST");
  // An unknown method closes the connection instead of guessing how its body is framed.
  res.set_header("Connection", "close");
  reply(res, 405, error_reply(405, status_text(405)));
}

void Routes::serve_page(const HttpRequest&, HttpResponse& res) {
  // Each page load issues a fresh session token, and decode takes only uploads stored under the
  // caller's current session.
  res.set_header("Set-Cookie", session_cookie(random_token()));
  res.set_header("Content-Security-Policy", page_.content_security_policy);
  res.set_content(page_.html, "text/html; charset=utf-8");
}

void Routes::upload(const HttpRequest& req, HttpResponse& res) {
  switch (req.body_read) {
    case BodyRead::ok: break;
    case BodyRead::too_large:
      return reply(res, 413, upload_reply(413, "the upload is larger than " +
                                                   std::to_string(options_.max_upload) +
                                                   " bytes"));
    case BodyRead::broken:
      return reply(res, 400, upload_reply(400, "the request body could not be read"));
  }
  // The client id comes from the query string; a missing kid is compared as an empty value.
  if (form_field(req.query, "kid").value.value_or("") != options_.client_id)
    return reply(res, 403, upload_reply(403, "unknown client id"));
  auto boundary = multipart_boundary(req.header("Content-Type"));
  if (!boundary) return reply(res, 415, upload_reply(415, "expected multipart/form-data"));
  auto parts = parse_multipart(req.body, *boundary);
  if (!parts) return reply(res, 400, upload_reply(400, "malformed multipart body"));
  // Only the first part named Filedata is used; other parts are ignored.
  auto file = std::ranges::find(*parts, std::string("Filedata"), &MultipartPart::name);
  if (file == parts->end()) return reply(res, 400, upload_reply(400, "no Filedata field"));
  if (file->content.empty()) return reply(res, 400, upload_reply(400, "the file is empty"));

  std::vector<std::uint8_t> bytes(file->content.begin(), file->content.end());
  std::string_view extension = extension_of(image::sniff_format(bytes));
  StoredUpload stored = store_->put(session_of(req), address_of(req), std::move(bytes), extension);
  // A store that cannot be reached gets 503 without Retry-After, unlike a full store.
  switch (stored.outcome) {
    case StoredUpload::Outcome::stored: return reply(res, 200, upload_reply(200, "ok", stored.path));
    case StoredUpload::Outcome::store_full:
      res.set_header("Retry-After", "60");
      return reply(res, 503, upload_reply(503, "the store is full; try again later"));
    case StoredUpload::Outcome::share_used_up:
      res.set_header("Retry-After", "60");
      return reply(res, 429, upload_reply(429, "you hold too many uploads; decode them or wait "
                                               "for them to expire"));
    case StoredUpload::Outcome::unavailable:
      return reply(res, 503, upload_reply(503, "the store cannot be reached"));
  }
}

void Routes::decode(const HttpRequest& req, HttpResponse& res) {
  switch (req.body_read) {
    case BodyRead::ok: break;
    case BodyRead::too_large: return reply(res, 413, decode_reply(413, "the form is too large"));
    case BodyRead::broken:
      return reply(res, 400, decode_reply(400, "the request body could not be read"));
  }
  // The upload path is read from the form body, not from the query.
  FormField img = form_field(req.body, "img");
  if (!img.value) {
    return reply(res, 400, decode_reply(400, img.error == FormError::missing
                                                 ? "no img field"
                                                 : "malformed img field"));
  }
  // A malformed path is answered with 400 without asking the store.
  if (!handle_of_path(*img.value)) return reply(res, 400, decode_reply(400, "not an upload path"));
  const std::string session = session_of(req);
  TakenUpload picture = store_->take(*img.value, session);
  switch (picture.outcome) {
    case TakenUpload::Outcome::taken: break;
    case TakenUpload::Outcome::not_found:
      return reply(res, 404, decode_reply(404, "no such upload: it has expired, was decoded "
                                               "already, or belongs to another session"));
    case TakenUpload::Outcome::unavailable:
      return reply(res, 503, decode_reply(503, "the store cannot be reached"));
  }
  // The upload has already left the store here, so a picture refused for its pixel count is gone
  // for good.
  const std::optional<std::size_t> cost = decode_cost(picture.bytes);
  if (!cost) {
    return reply(res, 413, decode_reply(413, "the picture has more pixels than a QR code needs"));
  }
  QrDecodeResult result;
  {
    const std::string address = address_of(req);
    // decode_qr_codes runs inside this block while turn exists. The wait ends at now plus
    // decode_wait, and the caller's address is passed to the gate along with the cost.
    auto turn = decode_gate_.wait(address, *cost, DecodeGate::Clock::now() + options_.decode_wait);
    if (!turn) {
      // Kept where there is room, so that asking again is enough.
      const bool kept = store_->put_back(*img.value, session, address, std::move(picture.bytes))
                            .outcome == StoredUpload::Outcome::stored;
      res.set_header("Retry-After", "5");
      return reply(res, 503, decode_reply(503, kept ? "the service is busy; try again later"
                                                    : "the service is busy; upload the "
                                                      "picture again later"));
    }
    result = decode_qr_codes(picture.bytes);
  }
  // Swapping with an empty vector releases the picture's memory before the reply is built, which
  // clear would not do.
  std::vector<std::uint8_t>().swap(picture.bytes);
  switch (result.outcome) {
    case QrDecodeResult::Outcome::decoded: return reply(res, 200, decode_reply(200, "ok", result.texts));
    case QrDecodeResult::Outcome::no_code: return reply(res, 200, decode_reply(200, "no QR code found"));
    // Bytes that decode to no image at all end here.
    case QrDecodeResult::Outcome::not_image: return reply(res, 415, decode_reply(415, "not an image"));
  }
}

}  // namespace varnelle::service

/*
 * Builds the requests of one decode road by hand and checks the replies. upload_body wraps the
 * picture in a multipart body whose boundary matches kUploadType, and upload_path_in takes the
 * stored path out of the upload's reply for the decode request. BenchClient::decode runs page,
 * upload and decode in that order, carrying the page's cookie to both posts, and records in error_
 * the step that failed.
 */
#include "bench_client.h"


#include "abuse_client.h"
#include "codec/url_encode.h"

namespace varnelle::service::bench {

// The boundary has two fewer leading hyphens than the lines in upload_body, because each delimiter
// line is "--" followed by the boundary.
const char* const kUploadType =
    "multipart/form-data; boundary=---------------------------15960252185333";

std::string upload_body(const std::vector<std::uint8_t>& picture) {
  return "-----------------------------15960252185333"
         "\r\nContent-Disposition: form-data; name=\"Filedata\"; filename=\"qr.png\"\r\n"
         "Content-Type: image/png\r\n\r\n" +
         std::string(picture.begin(), picture.end()) +
         "\r\n-----------------------------15960252185333--";
}

// The service writes its replies itself, in ASCII, so a plain search finds the path.
std::string upload_path_in(const std::string& reply) {
  const std::string key = "\"path\":\"";
  auto start = reply.find(key);
  // With no path in the reply the result is empty, and callers still post it.
  if (start == std::string::npos) return {};
  start += key.size();
  // If no closing quote follows, find gives npos and substr takes the rest of the reply.
  return reply.substr(start, reply.find('"', start) - start);
}

namespace {

std::string describe(const httplib::Result& result) {
  return result ? "status " + std::to_string(result->status) + ": " + result->body
                : "no reply: " + httplib::to_string(result.error());
}

}  // namespace

BenchClient::BenchClient(const std::string& host, int port, const std::filesystem::path& ca_file)
    : client_(host, port) {
  client_.set_ca_cert_path(ca_file.string());
  client_.enable_server_certificate_verification(true);
  client_.set_connection_timeout(30);
  client_.set_read_timeout(120);
  client_.set_write_timeout(120);
  // As Varnelle's libcurl does; otherwise a request's head and body meet a delayed ACK.
  client_.set_tcp_nodelay(true);
}

void BenchClient::leave_from(const std::string& address) {
  client_.set_socket_options(testing::leaving_from(address));
}

bool BenchClient::decode(const std::vector<std::uint8_t>& picture) {
  auto page = client_.Get("/deqr/");
  // The comma expression stores the message in error_ and then returns false.
  if (!page || page->status != 200) return error_ = "page: " + describe(page), false;
  std::string cookie = page->get_header_value("Set-Cookie");
  // Only the name=value pair before the first ';' goes back; attributes after it are dropped, and
  // a missing Set-Cookie gives an empty Cookie header.
  httplib::Headers headers{{"Cookie", cookie.substr(0, cookie.find(';'))}};
  auto stored = client_.Post("/upload.php?kid=varnelle", headers, upload_body(picture),
                             kUploadType);
  if (!stored || stored->status != 200) return error_ = "upload: " + describe(stored), false;
  auto decoded = client_.Post("/apis/up/deqrimg", headers,
                              "img=" + url_encode(upload_path_in(stored->body), true),
                              "application/x-www-form-urlencoded");
  // A 200 reply counts only when its body holds "data":[" followed by a string, that is, at least
  // one decoded text.
  if (!decoded || decoded->status != 200 || decoded->body.find("\"data\":[\"") == std::string::npos)
    return error_ = "decode: " + describe(decoded), false;
  return true;
}

}  // namespace varnelle::service::bench

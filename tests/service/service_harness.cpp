/*
 * Runs a real service in-process for end-to-end tests and talks to it over HTTPS. RunningService
 * keeps its state in a TempDir, logs to a temporary file and serves from a background thread.
 * ServiceClient sends page, upload, decode and raw requests and turns each into a Reply, and
 * Qt-based helpers read a path, texts or message from reply JSON. decode_through_service chains
 * page, upload and decode under one cookie.
 */
#include "service_harness.h"

#include "abuse_client.h"
#include "codec/url_encode.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace varnelle::service::testing {

// mkdtemp fills in the XXXXXX in place, so the pattern must live in a writable string.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "varnelle-service-XXXXXX");
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// The error_code overload keeps a failed removal from throwing out of a destructor.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// state_ is declared before log_ and service_, so its folder exists when the options are built.
// Port 0 lets the service pick one, and run starts on the thread only after start succeeds.
RunningService::RunningService(ServiceOptions options) : log_(std::tmpfile()) {
  options.state_dir = state_.path() / "state";
  options.port = 0;
  service_ = std::make_unique<Service>(options, log_);
  std::string error;
  if (!service_->start(error)) throw std::runtime_error("service did not start: " + error);
  thread_ = std::thread([this] { service_->run(); });
}

// stop must come first, or join would wait on a run that never returns; the log closes only after
// the thread is gone.
RunningService::~RunningService() {
  service_->stop();
  thread_.join();
  std::fclose(log_);
}

// Flushes, reads from the start, then seeks back to the end so the service's later writes append
// rather than overwrite.
std::string RunningService::log_text() const {
  std::fflush(log_);
  std::string text;
  std::rewind(log_);
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, log_)) text.append(buffer, n);
  std::fseek(log_, 0, SEEK_END);
  return text;
}

// Builds a new client on each call that trusts only the service's CA; a non-empty source address
// is applied through leaving_from's socket options.
std::unique_ptr<httplib::SSLClient> ServiceClient::client(const std::string& host) const {
  auto client = std::make_unique<httplib::SSLClient>(host, port());
  client->set_ca_cert_path(ca_file().string());
  client->enable_server_certificate_verification(true);
  client->set_connection_timeout(10);
  client->set_read_timeout(60);
  client->set_write_timeout(60);
  if (!source_address().empty()) client->set_socket_options(leaving_from(source_address()));
  return client;
}

namespace {

// A request that got no reply becomes status 0 with an empty body and cookie.
Reply to_reply(const httplib::Result& result) {
  if (!result) return {};
  return {result->status, result->body, result->get_header_value("Set-Cookie")};
}

httplib::Headers cookie_header(const std::string& cookie) {
  if (cookie.empty()) return {};
  return {{"Cookie", cookie}};
}

// Text that is not a JSON object gives an empty object, so the helpers below return empty strings
// and lists rather than failing.
QJsonObject parse(const std::string& json) {
  return QJsonDocument::fromJson(QByteArray(json.data(), static_cast<int>(json.size()))).object();
}

}  // namespace

// Keeps the "name=value" before the first ';'. Without a Set-Cookie header, find gives npos and
// the result is empty.
std::string ServiceClient::session_cookie(const std::string& host) const {
  Reply page = to_reply(client(host)->Get("/deqr/"));
  return page.set_cookie.substr(0, page.set_cookie.find(';'));
}

Reply ServiceClient::upload(const std::vector<std::uint8_t>& bytes, const std::string& cookie,
                             const std::string& kid, const std::string& host) const {
  return to_reply(client(host)->Post("/upload.php?kid=" + kid, cookie_header(cookie),
                                     varnelle_upload_body(bytes), kVarnelleUploadType));
}

Reply ServiceClient::decode(const std::string& path, const std::string& cookie,
                             const std::string& host) const {
  return to_reply(client(host)->Post("/apis/up/deqrimg", cookie_header(cookie),
                                     "img=" + url_encode(path, true),
                                     "application/x-www-form-urlencoded"));
}

Reply ServiceClient::post(const std::string& target, const std::string& body,
                           const std::string& content_type, const std::string& cookie) const {
  return to_reply(client()->Post(target, cookie_header(cookie), body, content_type));
}

std::string varnelle_upload_body(const std::vector<std::uint8_t>& bytes,
                                 const std::string& filename) {
  return "-----------------------------15960252185333\r\n"
         "Content-Disposition: form-data; name=\"Filedata\"; filename=\"" + filename + "\"\r\n"
         "Content-Type: image/png\r\n\r\n" +
         std::string(bytes.begin(), bytes.end()) +
         "\r\n-----------------------------15960252185333--";
}

std::string upload_path(const std::string& json) {
  return parse(json)["data"].toObject()["path"].toString().toStdString();
}

std::vector<std::string> decoded_texts(const std::string& json) {
  std::vector<std::string> texts;
  for (const QJsonValue& text : parse(json)["info"].toObject()["data"].toArray())
    texts.push_back(text.toString().toStdString());
  return texts;
}

std::string json_message(const std::string& json) {
  return parse(json)["msg"].toString().toStdString();
}

// Only the upload's status is checked; a failed decode shows up as a short or empty list.
std::vector<std::string> decode_through_service(const ServiceClient& service,
                                                const std::vector<std::uint8_t>& picture) {
  std::string cookie = service.session_cookie();
  Reply stored = service.upload(picture, cookie);
  if (stored.status != 200) throw std::runtime_error("upload failed: " + stored.body);
  Reply decoded = service.decode(upload_path(stored.body), cookie);
  return decoded_texts(decoded.body);
}

}  // namespace varnelle::service::testing

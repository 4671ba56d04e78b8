/*
 * Turns a failed decode into words a user can act on. trust_advice points at the local service's
 * CA file, and certificate_is_untrusted repeats a request with certificate checks off to see
 * whether the certificate is what failed. file_problem words why a file gave no bytes.
 */
#include "app/decode_diagnosis.h"

#include <system_error>

#include "app/local_service.h"
#include "net/web_request.h"
#include "platform/com.h"
#include "platform/http_request.h"

namespace varnelle {
namespace {

constexpr std::int32_t kIgnoreEveryCertificateError =
    platform::kIgnoreUnknownCa | platform::kIgnoreWrongUsage | platform::kIgnoreWrongName |
    platform::kIgnoreBadDate;
constexpr std::int32_t kProbeTimeoutSeconds = 5;

}  // namespace

std::string trust_advice() {
  return "to trust the CA of a local varnelle-service, set SSL_CERT_FILE=" +
         (LocalService::default_state_dir() / "ca.pem").string();
}

bool certificate_is_untrusted(const Text& url) {
  platform::ComInitialization com;
  platform::ComObject request;
  // Without a request object the probe cannot run, and false leads the caller to report an
  // unreachable service.
  if (!platform::create_object(platform::kHttpRequestProgId, request)) return false;
  request.call<platform::HttpRequest>([](platform::HttpRequest& r) {
    return r.put_Option(platform::kOptionSslErrorIgnoreFlags,
                        platform::Variant(kIgnoreEveryCertificateError));
  });
  std::int32_t status = 0;
  WebRequestOptions probe;
  probe.status = &status;
  probe.timeout_seconds = kProbeTimeoutSeconds;
  probe.request_object = &request;
  web_request(url, probe);
  // Any HTTP status, even an error one, means the relaxed request got through.
  return status != 0;
}

std::string file_problem(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overloads keep a bad path from throwing, and a non-empty regular file falls
  // through to the last line.
  const auto status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return "no such file";
  if (status.type() == std::filesystem::file_type::directory)
    return "is a directory, not an image file";
  if (status.type() == std::filesystem::file_type::regular &&
      std::filesystem::file_size(path, error) == 0 && !error)
    return "the file is empty";
  return "cannot read the file";
}

}  // namespace varnelle

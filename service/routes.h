#pragma once
// The service's paths: the decode page, the upload and the decode endpoint, and the JSON error
// replies for everything else.

#include <memory>
#include <string>

#include "service/decode_gate.h"
#include "service/decode_page.h"
#include "service/http_message.h"
#include "service/options.h"
#include "service/upload_store.h"

namespace varnelle::service {

class Routes {
 public:
  explicit Routes(const ServiceOptions& options);

  // Any request, on a handler thread; every reply gets its status, headers and body here.
  void handle(const HttpRequest& req, HttpResponse& res);
  // From the head alone: how many body bytes the request may send.
  std::size_t body_limit(const HttpRequest& req) const;

  const UploadStore& store() const { return *store_; }

 private:
  void route(const HttpRequest& req, HttpResponse& res);
  void serve_page(const HttpRequest& req, HttpResponse& res);
  void upload(const HttpRequest& req, HttpResponse& res);
  void decode(const HttpRequest& req, HttpResponse& res);
  // Whom the request comes from, past a trusted proxy.
  std::string address_of(const HttpRequest& req) const;

  const ServiceOptions& options_;
  std::unique_ptr<UploadStore> store_;
  const DecodePage page_;
  // Decoding is where the time and the memory go.
  DecodeGate decode_gate_;
};

}  // namespace varnelle::service

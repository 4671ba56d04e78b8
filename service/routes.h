#pragma once
// The service's paths: the decode page, the upload and the decode endpoint, and the JSON error
// replies for everything else.

#include <semaphore>
#include <string>

#include "service/decode_budget.h"
#include "service/decode_page.h"
#include "service/http_message.h"
#include "service/options.h"
#include "service/request_log.h"
#include "service/upload_store.h"

namespace varnelle::service {

class Routes {
 public:
  Routes(const ServiceOptions& options, RequestLog& log);

  // Any request, on a handler thread; every reply gets its status, headers and body here.
  void handle(const HttpRequest& req, HttpResponse& res);
  // From the head alone: how many body bytes the request may send.
  std::size_t body_limit(const HttpRequest& req) const;

  const UploadStore& store() const { return store_; }

 private:
  void route(const HttpRequest& req, HttpResponse& res);
  void serve_page(const HttpRequest& req, HttpResponse& res);
  void upload(const HttpRequest& req, HttpResponse& res);
  void decode(const HttpRequest& req, HttpResponse& res);

  const ServiceOptions& options_;
  RequestLog& log_;
  UploadStore store_;
  const DecodePage page_;
  // Decoding is where the time and the memory go: no more decodes at once than processors.
  std::counting_semaphore<256> decode_slots_;
  // Large pictures have a share of the slots and of the memory of their own, and leave the rest
  // to small ones, which most codes are: a stream of large pictures slows only its own kind.
  std::counting_semaphore<256> large_decode_slots_;
  DecodeBudget small_decode_memory_;
  DecodeBudget large_decode_memory_;
};

}  // namespace varnelle::service

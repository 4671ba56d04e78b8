#include "service/service.h"

#include <openssl/ssl.h>

#include <malloc.h>

#include <csignal>

namespace varnelle::service {
namespace {

bool load_identity(SSL_CTX& ctx, const TlsIdentity& identity) {
  SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  return SSL_CTX_use_certificate_chain_file(&ctx, identity.cert_file.c_str()) == 1 &&
         SSL_CTX_use_PrivateKey_file(&ctx, identity.key_file.c_str(), SSL_FILETYPE_PEM) == 1 &&
         SSL_CTX_check_private_key(&ctx) == 1;
}

}  // namespace

Service::Service(ServiceOptions options, std::FILE* log)
    : options_(std::move(options)), log_(log), routes_(options_) {}

Service::~Service() = default;

bool Service::start(std::string& error) {
  // A peer that goes away mid-reply must cost a failed write, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (!routes_.store().check(error)) return false;
  // Pictures are decoded in buffers of tens of MB on many threads. With glibc's threshold left
  // to rise after the first such buffer is freed, later ones come from per-thread heaps that
  // keep them: a steady run of photos grew the process past 400 MB. Fixed, they go back at once.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  if (options_.cert_file.empty()) {
    identity_ = ensure_local_identity(options_.state_dir, error);
    if (identity_.cert_file.empty()) return false;
  } else {
    identity_ = {options_.cert_file, options_.key_file, {}};
  }
  HttpLimits limits = options_.http;
  limits.uncapped_address = options_.trusted_proxy;
  server_ = std::make_unique<HttpServer>(
      limits, options_.threads,
      [this](const HttpRequest& req, HttpResponse& res) { routes_.handle(req, res); },
      [this](const HttpRequest& req) { return routes_.body_limit(req); },
      [this](const HttpRequest& req, const HttpResponse& res, double duration_ms) {
        log_.write(req.method, req.path, res.status, duration_ms);
      });
  if (!server_->set_up_tls([this](SSL_CTX& ctx) { return load_identity(ctx, identity_); })) {
    error = "cannot use the certificate " + identity_.cert_file.string() + " with the key " +
            identity_.key_file.string();
    return false;
  }
  if (!server_->listen(options_.listen, options_.port, error)) return false;
  port_ = server_->port();
  return true;
}

void Service::run() { server_->run(); }

void Service::stop() {
  if (server_) server_->stop();
}

std::string Service::url() const {
  bool v6 = options_.listen.find(':') != std::string::npos;
  return "https://" + (v6 ? "[" + options_.listen + "]" : options_.listen) + ":" +
         std::to_string(port_);
}

}  // namespace varnelle::service

// Whole-process varnelle-decode on one small QR picture against zbarimg on the same file, in
// paired runs (A B A B ...), reported as medians and the median of the per-pair ratios. The
// service is the real varnelle-service on the built-in port, trusted through its state folder as
// an installed client trusts it (no SSL_CERT_FILE). A third run in each round gives
// varnelle-decode a script host of its own, as the first run after the lasting one has ended.
//
// Then where the time goes: the process start (varnelle-decode --help: libraries, relocation,
// the application object), the trust store, and the exchanges and JSON work of one decode, the
// first in this process and the later ones.
//   decode_process_bench [PAIRS]

#include <signal.h>
#include <openssl/x509_vfy.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/decode_exchanges.h"
#include "app/local_service.h"
#include "json/json_document.h"
#include "platform/trust_store.h"
#include "qr_fixture.h"
#include "service_harness.h"

namespace varnelle {
namespace {

using Clock = std::chrono::steady_clock;
using service::testing::spawn_program;
using service::testing::TempDir;

const char kText[] = "https://example.org/varnelle?q=benchmark";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Wall-clock milliseconds of one whole process; negative when it failed.
double run_ms(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  const auto start = Clock::now();
  const pid_t pid = spawn_program(args, env);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  const double ms = ms_since(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double in_process_ms(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return ms_since(start);
}

int port_of(const Text& host_and_port) { return std::stoi(host_and_port.substr(host_and_port.rfind(':') + 1)); }

int run(int pairs) {
  const ServiceEndpoints endpoints = built_in_endpoints();
  const int port = port_of(endpoints.service_host);
  if (loopback_port_answers(port)) {
    std::fprintf(stderr, "port %d already answers; stop that service first\n", port);
    return 1;
  }
  TempDir state_home;
  const std::string state_dir = (state_home.path() / "varnelle-service").string();
  const std::vector<std::string> client_env{"XDG_STATE_HOME=" + state_home.path().string()};
  std::vector<std::string> own_host_env = client_env;
  own_host_env.push_back("VARNELLE_SCRIPT_HOST_LINGER=0");
  const pid_t service = spawn_program(
      {VARNELLE_SERVICE_PROGRAM, "--port", std::to_string(port), "--state-dir", state_dir}, {});
  for (int i = 0; i < 500 && !loopback_port_answers(port); ++i) usleep(10000);

  const std::string picture = (state_home.path() / "qr.png").string();
  const Bytes png = service::testing::qr_png(kText);
  std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                  static_cast<std::streamsize>(png.size()));

  std::vector<double> decode, zbar, start, ratio, own_host, own_host_ratio;
  for (int i = 0; i < pairs; ++i) {
    const double a = run_ms({VARNELLE_DECODE_PROGRAM, picture}, client_env);
    const double b = run_ms({"/usr/bin/zbarimg", "-q", "--raw", picture}, {});
    const double c = run_ms({VARNELLE_DECODE_PROGRAM, "--help"}, client_env);
    const double d = run_ms({VARNELLE_DECODE_PROGRAM, picture}, own_host_env);
    if (a < 0 || b < 0 || c < 0 || d < 0) {
      std::fprintf(stderr, "a run failed (varnelle-decode %.1f, zbarimg %.1f, --help %.1f, own host %.1f)\n",
                   a, b, c, d);
      kill(service, SIGTERM);
      waitpid(service, nullptr, 0);
      return 1;
    }
    decode.push_back(a);
    zbar.push_back(b);
    start.push_back(c);
    ratio.push_back(a / b);
    own_host.push_back(d);
    own_host_ratio.push_back(d / b);
  }

  // The same road inside this process.
  platform::trust_on_loopback(std::filesystem::path(state_dir) / "ca.pem");
  std::vector<double> trust;
  for (int i = 0; i < 10; ++i)
    trust.push_back(in_process_ms(
        [] { X509_STORE_free(platform::load_trust_store(platform::TrustScope::loopback)); }));
  std::vector<double> page, upload, request, json;
  ExchangeTrace first;
  for (int i = 0; i < 20; ++i) {
    JsonDocument document;
    ExchangeTrace trace;
    const double document_ms = in_process_ms([] { JsonDocument().get("x"); });
    if (run_decode_exchanges(document, endpoints, "qr.png", png, &trace) != kText) {
      std::fprintf(stderr, "the in-process decode gave no text\n");
      break;
    }
    trace.json_ms += document_ms;
    if (i == 0) {
      first = trace;
      continue;
    }
    page.push_back(trace.page_ms);
    upload.push_back(trace.upload_ms);
    request.push_back(trace.decode_ms);
    json.push_back(trace.json_ms);
  }
  kill(service, SIGTERM);
  waitpid(service, nullptr, 0);

  std::printf("%d pairs, medians in ms\n", pairs);
  std::printf("  varnelle-decode FILE        %7.1f\n", median(decode));
  std::printf("  zbarimg FILE                %7.1f\n", median(zbar));
  std::printf("  ratio (median of pairs)     %7.2fx\n", median(ratio));
  std::printf("  with a script host of its own %5.1f (%.2fx)\n", median(own_host),
              median(own_host_ratio));
  std::printf("where varnelle-decode's time goes\n");
  std::printf("  process start (--help)      %7.1f\n", median(start));
  std::printf("  trust store, loaded afresh  %7.2f\n", median(trust));
  std::printf("  first decode in a process:  page %.1f, upload %.1f, decode %.1f, JSON %.1f\n",
              first.page_ms, first.upload_ms, first.decode_ms, first.json_ms);
  std::printf("  later decodes (median):     page %.1f, upload %.1f, decode %.1f, JSON %.1f\n",
              median(page), median(upload), median(request), median(json));
  return 0;
}

}  // namespace
}  // namespace varnelle

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);  // the script engine needs one
  return varnelle::run(argc > 1 ? std::max(1, std::atoi(argv[1])) : 21);
}

// web_request against real servers on loopback: an HTTPS server with a certificate from a CA
// trusted through SSL_CERT_FILE, one whose certificate nothing trusts, a silent port and tinyproxy.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "net/web_request.h"
#include "platform/com.h"
#include "platform/curl_http_request.h"
#include "test_servers/free_port.h"
#include "test_servers/silent_server.h"
#include "test_servers/test_pki.h"
#include "test_servers/test_web_server.h"
#include "test_servers/tinyproxy_process.h"

namespace varnelle {
namespace {

using test::SeenRequest;
using test::TestPki;
using test::TestWebServer;
using Strings = std::vector<std::string>;

// The test CA must be trusted before the process's first TLS exchange builds the shared store.
class TrustTestCa : public testing::Environment {
 public:
  // This builds the shared PKI once, before any test runs, because global environments are set up
  // ahead of every test.
  void SetUp() override { TestPki::instance(); }
};
// gtest takes ownership of the environment. The constant exists so the registration runs during
// static initialisation.
const testing::Environment* const kTrustTestCa = testing::AddGlobalTestEnvironment(new TrustTestCa);

// The out fields of one call, each given.
struct Exchange {
  Text cookies;
  Text returned_cookies;
  Text headers;
  Text response_headers;
  // -1 marks a status that was never written. The failure tests expect 0, so a failed call has to
  // write it.
  std::int32_t status = -1;
  Text body;

  // The options point into this Exchange, so they must be run on the same object and used only
  // while it is alive.
  WebRequestOptions options() {
    WebRequestOptions o;
    o.cookies = &cookies;
    o.returned_cookies = &returned_cookies;
    o.headers = &headers;
    o.response_headers = &response_headers;
    o.status = &status;
    return o;
  }
  void run(const Text& url, WebRequestOptions o) { body = bytes_to_text(web_request(url, o)); }
  void run(const Text& url) { run(url, options()); }
};

class WebRequestLiveTest : public testing::Test {
 protected:
  // Each test gets a fresh trusted HTTPS server, so seen() holds only that test's requests.
  std::unique_ptr<TestWebServer> server_ =
      TestWebServer::https(TestPki::instance().trusted_server());
  Exchange exchange_;
};

TEST_F(WebRequestLiveTest, GetCarriesDefaultsAndCookiesAndCollectsTheReplysCookies) {
  exchange_.cookies = "old=1; sid=stale";
  const Text url = server_->url("/echo");
  exchange_.run(url);

  EXPECT_EQ(exchange_.status, 200);
  EXPECT_EQ(exchange_.body, "GET ");
  // The reply's sid and lang replace the stale sid, old=1 is kept, and the caller's cookie
  // variable is updated too.
  EXPECT_EQ(exchange_.returned_cookies, "sid=abc; lang=cn; old=1");
  EXPECT_EQ(exchange_.cookies, "sid=abc; lang=cn; old=1");
  EXPECT_TRUE(exchange_.response_headers.starts_with("HTTP/1.1 200 OK\r\n"));

  const SeenRequest seen = server_->seen().back();
  EXPECT_EQ(seen.header("Cookie"), Strings{"old=1; sid=stale"});
  EXPECT_EQ(seen.header("Accept"), Strings{"*/*"});
  // By default the Referer is the requested URL itself, and a GET carries no Content-Type.
  EXPECT_EQ(seen.header("Referer"), Strings{url});
  EXPECT_EQ(seen.header("Accept-Language"), Strings{"zh-cn"});
  EXPECT_EQ(seen.header("User-Agent"),
            Strings{"Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"});
  EXPECT_TRUE(seen.header("Content-Type").empty());
}

TEST_F(WebRequestLiveTest, PostSendsTheFormText) {
  WebRequestOptions options = exchange_.options();
  // Method 1 selects POST, and form text is sent as URL-encoded form data.
  options.method = 1;
  options.post_text = "img=%2Fa%2Fb.png";
  exchange_.run(server_->url("/echo"), options);

  EXPECT_EQ(exchange_.body, "POST img=%2Fa%2Fb.png");
  const SeenRequest seen = server_->seen().back();
  EXPECT_EQ(seen.body, "img=%2Fa%2Fb.png");
  EXPECT_EQ(seen.header("Content-Type"), Strings{"application/x-www-form-urlencoded"});
}

TEST_F(WebRequestLiveTest, PostSendsBytesUnchangedWithTheCallersHeaders) {
  const Bytes upload = {'-', '-', 'b', '\r', '\n', 0, 0xFF, 0x89, 'P', 'N', 'G'};
  exchange_.headers = "Content-Type: image/png\r\nX-Requested-With: t";
  WebRequestOptions options = exchange_.options();
  options.method = 1;
  options.post_text = "ignored";
  // post_bytes takes the place of post_text. The NUL and CR LF bytes must arrive unchanged, along
  // with the caller's CR LF separated headers.
  options.post_bytes = &upload;
  exchange_.run(server_->url("/echo"), options);

  EXPECT_EQ(exchange_.status, 200);
  ASSERT_EQ(server_->seen().size(), 1u);
  const SeenRequest seen = server_->seen().back();
  EXPECT_EQ(seen.body, std::string(upload.begin(), upload.end()));
  EXPECT_EQ(seen.header("Content-Type"), Strings{"image/png"});
  EXPECT_EQ(seen.header("X-Requested-With"), Strings{"t"});
}

TEST_F(WebRequestLiveTest, FollowsRedirectsUnlessTold) {
  exchange_.run(server_->url("/redirect"));
  EXPECT_EQ(exchange_.status, 200);
  EXPECT_EQ(exchange_.body, "GET ");

  Exchange stopped;
  WebRequestOptions options = stopped.options();
  options.no_redirect = true;
  stopped.run(server_->url("/redirect"), options);
  EXPECT_EQ(stopped.status, 302);
  EXPECT_NE(stopped.response_headers.find("\r\nLocation: /echo\r\n"), Text::npos);
  // Three requests in all: the redirect and its target from the followed call, plus the one
  // stopped call.
  EXPECT_EQ(server_->seen().size(), 3u);
}

TEST_F(WebRequestLiveTest, BorrowedObjectServesSeveralExchanges) {
  // One request object is passed in for both calls, and each call reaches the server.
  platform::ComObject borrowed(std::make_shared<platform::CurlHttpRequest>());
  for (int i = 0; i < 2; ++i) {
    Exchange exchange;
    WebRequestOptions options = exchange.options();
    options.request_object = &borrowed;
    exchange.run(server_->url("/echo"), options);
    EXPECT_EQ(exchange.status, 200);
  }
  EXPECT_EQ(server_->seen().size(), 2u);
}

TEST(WebRequestLiveFailure, UntrustedCertificateGivesNoReply) {
  auto untrusted = TestWebServer::https(TestPki::instance().untrusted_server());
  Exchange exchange;
  exchange.cookies = "a=1";
  // The TLS handshake fails before any request is sent, so status is 0, nothing is returned, and
  // the caller's cookies are left as they were.
  exchange.run(untrusted->url("/echo"));
  EXPECT_EQ(exchange.body, "");
  EXPECT_EQ(exchange.status, 0);
  EXPECT_EQ(exchange.response_headers, "");
  EXPECT_EQ(exchange.cookies, "a=1");
  EXPECT_TRUE(untrusted->seen().empty());
}

TEST(WebRequestLiveFailure, SilentServerGivesUpWithinTheTimeout) {
  test::SilentServer silent;
  Exchange exchange;
  WebRequestOptions options = exchange.options();
  // The five-second bound leaves room above the one-second timeout.
  options.timeout_seconds = 1;
  auto start = std::chrono::steady_clock::now();
  exchange.run("http://127.0.0.1:" + std::to_string(silent.port()) + "/", options);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(exchange.body, "");
  EXPECT_EQ(exchange.status, 0);
}

TEST(WebRequestLiveFailure, COMCountIsBackAfterARealExchange) {
  const int before = platform::com_init_count();
  Exchange exchange;
  // Nothing listens on a free port, so the call fails. COM setup and teardown must still balance
  // on that path.
  exchange.run("http://127.0.0.1:" + std::to_string(test::free_loopback_port()) + "/");
  EXPECT_EQ(exchange.status, 0);
  EXPECT_EQ(platform::com_init_count(), before);
}

struct ProxyCase {
  const char* name;
  bool https_origin;
  const char* password;
  // The status expected from the exchange. 0 means the proxy refused and the origin was never
  // reached.
  int status;
};

// gtest uses this to show the case by its name in output.
void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }

class ProxyTest : public testing::TestWithParam<ProxyCase> {};

// The credentials go to the proxy alone; the exchange with the origin runs through a tunnel.
TEST_P(ProxyTest, TunnelsThroughTheProxyWithBasicCredentials) {
  // A fresh origin is built per case. The proxy process requires the fixed user and password and
  // forwards to the origin's port.
  auto origin = GetParam().https_origin ? TestWebServer::https(TestPki::instance().trusted_server())
                                        : TestWebServer::http();
  test::TinyproxyProcess proxy("varnelle", "s3cret", origin->port());
  Exchange exchange;
  WebRequestOptions options = exchange.options();
  options.proxy = proxy.address();
  options.proxy_user = "varnelle";
  options.proxy_password = GetParam().password;
  exchange.run(origin->url("/echo"), options);

  EXPECT_EQ(exchange.status, GetParam().status);
  if (GetParam().status == 200) {
    ASSERT_EQ(origin->seen().size(), 1u);
    // The origin must not see the proxy credentials, and with the wrong password it sees no
    // request at all.
    EXPECT_TRUE(origin->seen().back().header("Proxy-Authorization").empty());
    EXPECT_EQ(exchange.body, "GET ");
  } else {
    EXPECT_TRUE(origin->seen().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProxyTest,
                         testing::Values(ProxyCase{"HttpsOrigin", true, "s3cret", 200},
                                         ProxyCase{"HttpOrigin", false, "s3cret", 200},
                                         ProxyCase{"WrongPassword", true, "wrong", 0}),
                         [](const testing::TestParamInfo<ProxyCase>& info) {
                           // The case names become test names, so they must contain only letters,
                           // digits or underscores.
                           return info.param.name;
                         });

}  // namespace
}  // namespace varnelle

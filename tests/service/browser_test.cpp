// The decode page in a real browser: headless Chromium, driven by chromedriver over WebDriver,
// trusts the service's local CA through a fresh NSS database, picks a QR picture, uploads it
// and shows the decoded text.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <fstream>
#include <thread>

#include "child_program.h"
#include "qr_fixture.h"
#include "service_harness.h"

namespace varnelle::service::testing {
namespace {

// Fixed install paths: the test is skipped when the browser or driver is missing, but it fails
// when only certutil is missing.
constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kChromedriver = "/usr/bin/chromedriver";
constexpr const char* kCertutil = "/usr/bin/certutil";
// The key under which a WebDriver reply holds an element reference.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

bool runnable(const char* path) { return access(path, X_OK) == 0; }

// Runs a program to its end; its exit status.
int run(const std::vector<std::string>& args, const std::vector<std::string>& env_extra) {
  // Output and errors of the program go to /dev/null; -1 covers a failed spawn, a failed wait and
  // a death by signal.
  pid_t pid = spawn_program(args, env_extra);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Text that does not parse as a JSON object gives an empty object, so later lookups give empty
// strings or false rather than throwing.
QJsonObject json_object(const std::string& text) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// A minimal WebDriver client: one session, the calls this test needs.
class WebDriver {
 public:
  // The driver is polled for up to 100 times 100 ms before the first session request; when it
  // never becomes ready, open_session fails rather than the constructor.
  explicit WebDriver(int port) : http_("127.0.0.1", port) {
    http_.set_read_timeout(120);
    for (int i = 0; i < 100 && !ready(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  bool ready() {
    auto status = http_.Get("/status");
    // A missing reply or a missing field both count as not ready.
    return status && json_object(status->body)["value"].toObject()["ready"].toBool();
  }

  // Asks for a new session whose alwaysMatch capabilities pick Chromium at kChromium with the
  // given flags; an error reply has no sessionId, so it returns false.
  bool open_session(const QJsonArray& chromium_args) {
    QJsonObject options{{"binary", kChromium}, {"args", chromium_args}};
    QJsonObject capabilities{{"browserName", "chrome"}, {"goog:chromeOptions", options}};
    QJsonObject request{{"capabilities", QJsonObject{{"alwaysMatch", capabilities}}}};
    QJsonObject reply = call("POST", "/session", request);
    session_ = reply["sessionId"].toString().toStdString();
    return !session_.empty();
  }

  // Deleting the session makes the driver close the browser it started.
  ~WebDriver() {
    if (!session_.empty()) http_.Delete("/session/" + session_);
  }

  void go(const std::string& url) { call("POST", path("/url"), {{"url", QString::fromStdString(url)}}); }

  // An id, or "" when no element matches, because an error reply has no element key.
  std::string element(const std::string& css) {
    QJsonObject reply = call("POST", path("/element"), {{"using", "css selector"}, {"value", QString::fromStdString(css)}});
    return reply[kElementKey].toString().toStdString();
  }

  // On a file input, the text typed in is the path of the file to pick.
  void send_keys(const std::string& element_id, const std::string& text) {
    call("POST", path("/element/" + element_id + "/value"), {{"text", QString::fromStdString(text)}});
  }

  void click(const std::string& element_id) {
    call("POST", path("/element/" + element_id + "/click"), QJsonObject{});
  }

  // Runs the script in the page; a result that is not a string comes back as "".
  std::string script(const std::string& body) {
    QJsonObject request{{"script", QString::fromStdString(body)}, {"args", QJsonArray{}}};
    return value_of("POST", path("/execute/sync"), request).toString().toStdString();
  }

 private:
  std::string path(const std::string& rest) const { return "/session/" + session_ + rest; }

  // Any method other than POST is sent as a GET, and the body is then ignored; a failed request
  // gives an undefined value.
  QJsonValue value_of(const std::string& method, const std::string& target,
                      const QJsonObject& body) {
    std::string text = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
    auto reply = method == "POST" ? http_.Post(target, text, "application/json") : http_.Get(target);
    if (!reply) return {};
    return json_object(reply->body)["value"];
  }

  QJsonObject call(const std::string& method, const std::string& target, const QJsonObject& body) {
    return value_of(method, target, body).toObject();
  }

  httplib::Client http_;
  std::string session_;
};

TEST(ServiceBrowserPage, DecodesAPickedPictureInChromium) {
  if (!runnable(kChromium) || !runnable(kChromedriver))
    GTEST_SKIP() << "chromium and chromium-driver are not installed (scripts/setup installs them)";
  // certutil is checked after the skip, so a machine with the browser but without NSS tools fails
  // instead of skipping.
  ASSERT_TRUE(runnable(kCertutil)) << "certutil is missing: scripts/setup installs libnss3-tools";

  RunningService service;
  // The temporary HOME gives Chromium an NSS database of its own, so no user's trust store
  // changes.
  TempDir home;
  // Chromium on Linux trusts the CAs of the NSS database under $HOME.
  const std::string db = "sql:" + (home.path() / ".pki" / "nssdb").string();
  std::filesystem::create_directories(home.path() / ".pki" / "nssdb");
  const std::vector<std::string> env = {"HOME=" + home.path().string()};
  // -N creates the new database with no password, so the -A below needs no prompt.
  ASSERT_EQ(run({kCertutil, "-N", "-d", db, "--empty-password"}, env), 0);
  // Trust flags "C,," mark the service's CA as trusted to issue server certificates for TLS only.
  ASSERT_EQ(run({kCertutil, "-A", "-d", db, "-n", "varnelle-service", "-t", "C,,", "-i",
                 service.ca_file().string()},
                env),
            0);

  // Non-ASCII text and a query string check that the decoded text comes back unchanged.
  const std::string text = "https://example.com/浏览器?ok=1";
  // A space in the file name checks that the picked path reaches the page intact.
  const auto picture_path = home.path() / "qr code.png";
  const auto picture = qr_png(text);
  std::ofstream(picture_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(picture.data()), picture.size());

  const int driver_port = free_loopback_port();
  const pid_t driver = spawn_program({kChromedriver, "--port=" + std::to_string(driver_port)}, env);
  ASSERT_GT(driver, 0);
  // The reaper is declared before the WebDriver, so the session is deleted before chromedriver is
  // killed, and the driver is stopped even when an ASSERT returns early.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } reaper{driver};

  WebDriver browser(driver_port);
  // The browser profile lives under the temporary HOME, so each run starts without cached
  // certificates or cookies.
  ASSERT_TRUE(browser.open_session({"--headless=new", "--no-sandbox", "--disable-gpu",
                                    "--disable-quic", "--no-first-run",
                                    "--disable-background-networking",
                                    "--disable-component-update", "--disable-sync",
                                    "--user-data-dir=" + QString::fromStdString(
                                        (home.path() / "profile").string())}));
  // The host name is localhost rather than an address, so the service's certificate must be valid
  // for that name.
  browser.go("https://localhost:" + std::to_string(service.port()) + "/deqr/");
  const std::string file_input = browser.element("#file");
  // The file input is missing when the TLS page did not load at all.
  ASSERT_FALSE(file_input.empty()) << "the page did not load: is the CA trusted?";
  EXPECT_EQ(browser.script("return getComputedStyle(document.getElementById('preview')).display"),
            "none");  // nothing picked, nothing shown
  browser.send_keys(file_input, picture_path.string());
  browser.click(browser.element("#decode"));

  std::string decoded;
  // Polls up to 300 times 100 ms, about 30 seconds, for the result field to fill.
  for (int i = 0; i < 300 && decoded.empty(); ++i) {
    decoded = browser.script("return document.getElementById('result').value");
    if (decoded.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(decoded, text) << browser.script("return document.getElementById('status').textContent");
  // The status text is checked on its own, after the decoded text, so a mismatch above also prints
  // the status.
  EXPECT_EQ(browser.script("return document.getElementById('status').textContent"), "Decoded.");
  // The picked picture is shown (the page's policy lets it load from a blob: address).
  EXPECT_EQ(browser.script("const p = document.getElementById('preview');"
                           "return p.hidden ? 'hidden' : String(p.naturalWidth)"),
            std::to_string((make_qr(text).width + 8) * 4));
  // The session cookie stays out of the page's reach.
  EXPECT_EQ(browser.script("return document.cookie").find("vsid"), std::string::npos);
}

}  // namespace
}  // namespace varnelle::service::testing

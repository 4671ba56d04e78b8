// The whole road against a real varnelle-service on loopback: the window, pressed and answered as a
// user would, and the command-line program.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "app/decode_cli.h"
#include "app/decode_workflow.h"
#include "app/main_window.h"
#include "app/picture_box.h"
#include "dialog_driver.h"
#include "pictures.h"
#include "qr_fixture.h"
#include "service_harness.h"
#include "test_servers/free_port.h"

namespace varnelle {
namespace {

using service::testing::qr_png;
using service::testing::RunningService;
using testing::press_open;
using testing::type_file_name;
using testing::when_shown;

// One service for the whole process: the process trusts its CA from the first exchange on.
const RunningService& running_service() {
  // The function-local static starts the service on the first call, and every later call returns
  // the same one for the rest of the process.
  static RunningService service;
  // setenv runs once, when this static is initialised, so SSL_CERT_FILE points at this service's
  // CA before any exchange made through service_endpoints; the final 1 overwrites any value
  // already set.
  static const bool trusted = setenv("SSL_CERT_FILE", service.ca_file().c_str(), 1) == 0;
  EXPECT_TRUE(trusted);
  return service;
}

// Both host names carry the same port, and the third value is "varnelle" in each endpoint built in
// this file.
ServiceEndpoints service_endpoints() {
  const std::string port = std::to_string(running_service().port());
  return {"localhost:" + port, "127.0.0.1:" + port, "varnelle"};
}

// A service whose CA this process does not trust.
ServiceEndpoints untrusted_endpoints() {
  // The CA of this second service is never put in SSL_CERT_FILE, which the "untrusted service"
  // case relies on.
  static RunningService stranger;
  const std::string port = std::to_string(stranger.port());
  return {"localhost:" + port, "127.0.0.1:" + port, "varnelle"};
}

ServiceEndpoints unreachable_endpoints() {
  // Nothing is started on this port, so a run against it fails to connect, which is the "service
  // down" case.
  const std::string port = std::to_string(test::free_loopback_port());
  return {"localhost:" + port, "127.0.0.1:" + port, "varnelle"};
}

const char kUrl[] = "https://example.org/varnelle?q=1&r=2";
// Multi-byte UTF-8 text, checked for an exact round trip through the window and the command line.
const char kChinese[] = "\xE4\xBA\x8C\xE7\xBB\xB4\xE7\xA0\x81 https://\xE4\xBE\x8B\xE5\xAD\x90.cn";

class RoadTest : public ::testing::Test {
 protected:
  // A failed open is recorded as a test failure, but the path is returned anyway.
  QString write(const QString& name, const std::vector<std::uint8_t>& bytes) {
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return path;
  }

  // Presses the button; the dialog that comes up picks path, or is cancelled when path is empty.
  QString press(MainWindow& window, const QString& path) {
    // The handler is registered before the click, since the dialog comes up during it.
    when_shown<QFileDialog>([path](QFileDialog& dialog) {
      // reject returns void, so returning its call just ends the lambda early.
      if (path.isEmpty()) return dialog.reject();
      type_file_name(dialog, path);
      press_open(dialog);
    });
    window.按钮1()->click();
    return window.编辑框1()->text();
  }

  static bool shows_a_picture(MainWindow& window) {
    const QImage shot = window.图片框1()->grab().toImage();
    // The top-left pixel's colour is taken as the background, and a non-empty rectangle from
    // drawn_rect counts as a picture shown.
    return !testing::drawn_rect(shot, shot.pixelColor(0, 0)).isEmpty();
  }

  QTemporaryDir folder;
};

TEST_F(RoadTest, TheWindowDecodesAPickedImageAndAgainAfterACancel) {
  MainWindow window;
  bind_decode_workflow(window, service_endpoints());
  const QString path = write(QStringLiteral("二维码 1.png"), qr_png(kUrl));

  EXPECT_EQ(press(window, path), QString::fromUtf8(kUrl));
  // A cursor at 0 keeps the start of a long text in view.
  EXPECT_EQ(window.编辑框1()->cursorPosition(), 0);
  EXPECT_TRUE(shows_a_picture(window));

  window.编辑框1()->clear();
  // The box was just cleared, yet the text comes back: after a cancel the run decodes the file
  // picked before. The first failure case below has no earlier pick, and it ends empty.
  EXPECT_EQ(press(window, QString()), QString::fromUtf8(kUrl));
}

TEST_F(RoadTest, TheWindowShowsChineseTextRight) {
  MainWindow window;
  bind_decode_workflow(window, service_endpoints());
  const QString path = write(QStringLiteral("chinese.png"), qr_png(kChinese));
  EXPECT_EQ(press(window, path), QString::fromUtf8(kChinese));
}

TEST_F(RoadTest, EveryFailureEndsInAnEmptyEditBox) {
  const QString qr = write(QStringLiteral("qr.png"), qr_png(kUrl));
  // An empty vector gives a zero-length file.
  const QString empty = write(QStringLiteral("empty.png"), {});
  const QString not_a_code =
      write(QStringLiteral("red.png"), testing::png_file(testing::solid_image({40, 40}, Qt::red)));
  struct Case {
    const char* what;
    QString path;  // empty: the dialog is cancelled before any choice
    ServiceEndpoints endpoints;
  } cases[] = {
      {"dialog cancelled before any choice", {}, service_endpoints()},
      {"empty file", empty, service_endpoints()},
      {"picture without a code", not_a_code, service_endpoints()},
      {"service down", qr, unreachable_endpoints()},
  };
  // A fresh window per case, so no earlier pick carries over, and the "stale" text has to be
  // replaced by an empty one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainWindow window;
    bind_decode_workflow(window, c.endpoints);
    window.编辑框1()->setText(QStringLiteral("stale"));
    EXPECT_EQ(press(window, c.path), QString());
  }
}

class DecodeCliTest : public RoadTest {
 protected:
  int run(const std::vector<std::string>& args, const ServiceEndpoints& endpoints) {
    // Both streams are cleared before each run, so a test that runs twice checks each run's output
    // alone.
    out.str({});
    err.str({});
    return run_decode_cli(args, endpoints, out, err);
  }
  std::ostringstream out, err;
};

TEST_F(DecodeCliTest, PrintsTheTextOfEveryFile) {
  const QString first = write(QStringLiteral("one.png"), qr_png(kUrl));
  const QString second = write(QStringLiteral("二.png"), qr_png(kChinese));
  EXPECT_EQ(run({first.toStdString(), second.toStdString()}, service_endpoints()), 0);
  // One line per file, in argument order.
  EXPECT_EQ(out.str(), std::string(kUrl) + "\n" + kChinese + "\n");
  EXPECT_EQ(err.str(), "");
}

TEST_F(DecodeCliTest, PrintsEveryCodeOfAPictureWithAll) {
  using service::testing::Canvas;
  using service::testing::make_qr;
  // Both codes are drawn into one picture, so --all has two codes to find.
  Canvas canvas(520, 260);
  canvas.draw(make_qr(kUrl), 130, 130, 4);
  canvas.draw(make_qr(kChinese), 390, 130, 4);
  const std::string two = write(QStringLiteral("two.png"), png_bytes(canvas)).toStdString();
  EXPECT_EQ(run({"--all", two}, service_endpoints()), 0);
  std::vector<std::string> lines;
  std::istringstream printed(out.str());
  for (std::string line; std::getline(printed, line);) lines.push_back(line);
  // Sorted first, so the order in which --all prints the codes is not checked.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{kUrl, kChinese}));
  // Without it, the first code only, as the window shows.
  EXPECT_EQ(run({two}, service_endpoints()), 0);
  const std::string first_only = out.str();
  // One newline means exactly one code was printed.
  EXPECT_EQ(std::count(first_only.begin(), first_only.end(), '\n'), 1);
}

TEST_F(DecodeCliTest, PrintsControlCharactersEscapedOneLinePerCode) {
  const QString path =
      write(QStringLiteral("ctl.png"), qr_png("\x1b]0;owned\x07\x1b[2J two\nlines \\ end"));
  EXPECT_EQ(run({path.toStdString()}, service_endpoints()), 0);
  // As expected here, each control byte prints as \x and two upper-case hex digits, the newline as
  // \n and the backslash doubled, so a code never spans lines.
  EXPECT_EQ(out.str(), "\\x1B]0;owned\\x07\\x1B[2J two\\nlines \\\\ end\n");
}

TEST_F(DecodeCliTest, SaysWhatWentWrongAndFails) {
  const std::string qr = write(QStringLiteral("qr.png"), qr_png(kUrl)).toStdString();
  const std::string not_a_code =
      write(QStringLiteral("red.png"), testing::png_file(testing::solid_image({40, 40}, Qt::red)))
          .toStdString();
  // status is the expected return value, 2 for a usage error and 1 for any other failure; message
  // need only occur somewhere in err.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    ServiceEndpoints endpoints;
    int status;
    std::string message;
  } cases[] = {
      {"no file", {}, service_endpoints(), 2, "usage: varnelle-decode [--all] FILE..."},
      {"missing file", {folder.filePath("none.png").toStdString()}, service_endpoints(), 1,
       "none.png: no such file"},
      {"directory", {folder.path().toStdString()}, service_endpoints(), 1,
       "is a directory, not an image file"},
      {"empty file", {write(QStringLiteral("empty.png"), {}).toStdString()}, service_endpoints(),
       1, "empty.png: the file is empty"},
      {"untrusted service", {qr}, untrusted_endpoints(), 1,
       "the service's certificate is not trusted for the decode page (exchange 1 of 3)"},
      {"no code", {not_a_code}, service_endpoints(), 1, "no QR code found"},
      {"service down", {qr}, unreachable_endpoints(), 1,
       "cannot reach the service for the decode page (exchange 1 of 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(c.args, c.endpoints), c.status);
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    // On every failure nothing goes to standard output.
    EXPECT_EQ(out.str(), "");
  }
  // The untrusted service's message says how to trust a local service's CA.
  run({qr}, untrusted_endpoints());
  // The hint has to give an absolute SSL_CERT_FILE path that ends in the service's ca.pem.
  EXPECT_NE(err.str().find("SSL_CERT_FILE=/"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("varnelle-service/ca.pem"), std::string::npos) << err.str();
}

TEST(DecodeCliProgram, ReportsAnUnreadableFileWithAFailingStatus) {
  // 2>&1 sends the error message through the pipe too, so output holds everything the program
  // wrote.
  const std::string command =
      std::string(VARNELLE_DECODE_PROGRAM) + " /nonexistent/varnelle-test.png 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // pclose gives the child's wait status, which the WIFEXITED and WEXITSTATUS macros pick apart.
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  // The message is prefixed with the program's name and a colon.
  EXPECT_EQ(output,
            "varnelle-decode: /nonexistent/varnelle-test.png: no such file\n");
}

}  // namespace
}  // namespace varnelle

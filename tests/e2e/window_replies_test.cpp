// The window against replies a real service would not give: what the user sees while a run lasts
// and after a reply the run cannot use.

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <atomic>

#include "scripted_window.h"

namespace varnelle {
namespace {

class WindowRepliesTest : public ::testing::Test, public test::ScriptedWindow {
 protected:
  void SetUp() override { answer_well(); }
};

TEST_F(WindowRepliesTest, ShowsAWaitCursorWhileTheExchangesRun) {
  std::atomic<int> waiting{0};
  // The window thread is blocked in the exchange while the server answers it.
  service.on_request([&] {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    if (cursor && cursor->shape() == Qt::WaitCursor) ++waiting;
  });
  EXPECT_EQ(press(), QStringLiteral("decoded"));
  EXPECT_EQ(waiting.load(), 3);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(WindowRepliesTest, UnusableRepliesEmptyTheEditBox) {
  struct Case {
    const char* what;
    const char* path;
    test::ScriptedReply reply;
  } cases[] = {
      {"an HTML error page", "/apis/up/deqrimg", {502, "<html><h1>Bad Gateway</h1></html>", {}}},
      {"a decode reply that is not JSON", "/apis/up/deqrimg", {200, "decoded", {}}},
      {"a reply that loops forever", "/apis/up/deqrimg", {200, "(function(){for(;;);})()", {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answer_well();
    service.answer(c.path, c.reply);
    EXPECT_EQ(press(), QString());
  }
}

}  // namespace
}  // namespace varnelle

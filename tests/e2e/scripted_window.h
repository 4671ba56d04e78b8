#pragma once
// The window bound to a scripted service on loopback, and a press of its button.

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

#include "app/decode_workflow.h"
#include "app/main_window.h"
#include "dialog_driver.h"
#include "scripted_service.h"

namespace varnelle::test {

class ScriptedWindow {
 public:
  ScriptedWindow() { bind_decode_workflow(window, service.endpoints()); }

  // Usable replies on all three paths, and a text in the edit box that a run must replace.
  void answer_well() {
    service.answer("/deqr/", {200, "<html></html>", {"sid=1"}});
    service.answer("/upload.php", {200, R"({"data":{"path":"/u/x.png"}})", {}});
    service.answer("/apis/up/deqrimg", {200, R"({"info":{"data":["decoded"]}})", {}});
    window.编辑框1()->setText(QStringLiteral("stale"));
  }

  // Presses the button and cancels the dialog: the run goes on with an empty file.
  QString press() {
    testing::when_shown<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    window.按钮1()->click();
    return window.编辑框1()->text();
  }

  ScriptedService service;
  MainWindow window;
};

}  // namespace varnelle::test

// varnelle: the window that reads the content of a QR-code image.

#include <QApplication>
#include <QPushButton>
#include <future>
#include <memory>

#include "app/decode_workflow.h"
#include "app/local_service.h"
#include "app/main_window.h"
#include "app/qt_translations.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // Lets the desktop match the window with the installed launcher and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.varnelle.varnelle"));
  varnelle::install_qt_translations(application);

  varnelle::MainWindow window;
  window.show();
  // The service starts beside the window; a click that comes first waits for it, and a click after
  // the service went away (another window started it and has closed) starts it again.
  const varnelle::ServiceEndpoints endpoints = varnelle::built_in_endpoints();
  std::shared_future<std::unique_ptr<varnelle::LocalService>> local_service =
      std::async(std::launch::async, [endpoints] {
        return std::make_unique<varnelle::LocalService>(
            endpoints, varnelle::LocalService::default_state_dir(),
            varnelle::LocalService::this_program_dir());
      });
  QObject::connect(window.按钮1(), &QPushButton::clicked,
                   [&local_service] { local_service.get()->ensure_running(); });
  varnelle::bind_decode_workflow(window, endpoints);
  return application.exec();
}

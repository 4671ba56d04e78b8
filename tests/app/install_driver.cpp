// Loaded into the installed varnelle with LD_PRELOAD, it does what a user would: once the window
// is up it presses the button, opens $VARNELLE_DRIVE_PICTURE in the file dialog, prints the edit
// box's text on standard output and closes the window.

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

namespace {

void answer_dialog_with(const QString& path) {
  QTimer::singleShot(10, [path] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return answer_dialog_with(path);
    dialog->selectFile(path);
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
  });
}

void press_the_button() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* button = window->findChild<QPushButton*>();
    auto* edit_box = window->findChild<QLineEdit*>();
    if (!window->isVisible() || !button || !edit_box) continue;
    answer_dialog_with(qEnvironmentVariable("VARNELLE_DRIVE_PICTURE"));
    button->click();  // returns once the decode is done
    std::printf("decoded: %s\n", edit_box->text().toUtf8().constData());
    std::fflush(stdout);
    window->close();
    return;
  }
  QTimer::singleShot(10, press_the_button);  // the window is not up yet
}

void drive() { QTimer::singleShot(0, press_the_button); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(drive)

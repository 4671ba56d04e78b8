// On a Chinese desktop, Qt's own parts of the window speak Chinese too.

#include "app/qt_translations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <memory>

namespace varnelle {
namespace {

TEST(QtTranslations, DialogAndEditBoxMenuFollowAChineseDesktop) {
  // The default locale is set before the translations are installed, so that the installed
  // translations are the Chinese ones.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  install_qt_translations(*qApp);

  QLineEdit edit_box;
  // createStandardContextMenu hands ownership of the menu to the caller, hence the unique_ptr.
  std::unique_ptr<QMenu> menu(edit_box.createStandardContextMenu());
  QStringList items;
  for (QAction* action : menu->actions()) items << action->text();
  EXPECT_TRUE(items.filter(QStringLiteral("复制")).size() == 1) << items.join('|').toStdString();

  QFileDialog dialog;
  // This is Qt's own dialog, not the platform's, so it has a QDialogButtonBox whose Open button
  // carries Qt's translated text.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const QString open = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->text();
  EXPECT_TRUE(open.contains(QStringLiteral("打开"))) << open.toStdString();
}

}  // namespace
}  // namespace varnelle

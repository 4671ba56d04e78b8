#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace varnelle {

void install_qt_translations(QCoreApplication& application) {
  auto* translator = new QTranslator(&application);
  // "qt" is the catalogue that pulls in qtbase and the other modules' texts.
  if (translator->load(QLocale(), QStringLiteral("qt"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }
}

}  // namespace varnelle

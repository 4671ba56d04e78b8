#pragma once
// Qt's own texts (the open-file dialog, the edit box's menu) in the desktop's language, from the
// translations Qt was installed with. The window's own texts are fixed and need none.

class QCoreApplication;

namespace varnelle {

void install_qt_translations(QCoreApplication& application);

}  // namespace varnelle

#pragma once
// The per-user settings store of a test: a fresh folder, gone with the fixture.

#include <QSettings>
#include <QTemporaryDir>

namespace nortap::test {

class TempSettings {
  public:
    TempSettings() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    }
    QString folder() const { return dir_.path(); }
    // The file that holds the store of the application key "QZV".
    QString file() const { return dir_.filePath(QStringLiteral("QZV.conf")); }

  private:
    QTemporaryDir dir_;
};

} // namespace nortap::test

/*
 * Reads and writes text settings in the user's own QSettings store, with keyPath building the
 * entry's path for all three functions so that they agree on it.
 */
#include "UserSettings.h"

#include <QSettings>

namespace nortap {

namespace {
// Backslash sections become nested groups: QZV / НОРТАП / Ver 1.0 / Settings.
QString keyPath(const QString &section, const QString &key) {
    QString s = section;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s + QLatin1Char('/') + key;
}
} // namespace

QString GetSetting(const QString &section, const QString &key, const QString &defaultValue) {
    QSettings store(QSettings::UserScope, SettingsApp);
    return store.value(keyPath(section, key), defaultValue).toString();
}

void SaveSetting(const QString &section, const QString &key, const QString &value) {
    QSettings store(QSettings::UserScope, SettingsApp);
    store.setValue(keyPath(section, key), value);
    store.sync();
}

bool HasSetting(const QString &section, const QString &key) {
    QSettings store(QSettings::UserScope, SettingsApp);
    // Tells a missing key from one saved as empty text, which GetSetting with its empty default
    // cannot.
    return store.contains(keyPath(section, key));
}

} // namespace nortap

/*
 * Reads and writes per-user text settings, opening a QSettings store for the length of each call.
 * The recent list is built on the same calls as numbered values Database1 to Database6, which
 * RememberDatabase reads, reorders and writes back.
 */
#include "UserSettings.h"

#include <QFileInfo>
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
    return store.contains(keyPath(section, key));
}

QStringList RecentDatabases() {
    QStringList r;
    for (int i = 1; i <= RecentLimit; ++i) {
        const QString v = GetSetting(SectionRecent, QStringLiteral("Database%1").arg(i));
        // Blank slots and repeats are passed over, so slots A, empty, A, B read as A, B.
        if (!v.isEmpty() && !r.contains(v)) r << v;
    }
    return r;
}

QString RecentName(const data::ConnectionInfo &conn) {
    return conn.engine == data::Engine::SQLite ? QFileInfo(conn.path).absoluteFilePath() : conn.displayName();
}

void RememberDatabase(const QString &pathOrAddress) {
    if (pathOrAddress.isEmpty()) return;
    QStringList r = RecentDatabases();
    r.removeAll(pathOrAddress);
    r.prepend(pathOrAddress);
    // Rewrites each slot: past the end of the list value() gives an empty string, which blanks the
    // slot, and a seventh entry drops out.
    for (int i = 1; i <= RecentLimit; ++i)
        SaveSetting(SectionRecent, QStringLiteral("Database%1").arg(i), r.value(i - 1));
}

} // namespace nortap

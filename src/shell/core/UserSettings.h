#pragma once
// The per-user settings store of the shell: application key "QZV", sections written with
// backslashes as the program names them ("НОРТАП\Ver 1.0\Settings"). Never holds a password.

#include "data/Database.h"

#include <QString>
#include <QStringList>

namespace nortap {

inline const QString SettingsApp = QStringLiteral("QZV");
inline const QString SectionSettings = QStringLiteral("НОРТАП\\Ver 1.0\\Settings");
inline const QString SectionUser = QStringLiteral("НОРТАП\\Ver 1.0\\USER");
inline const QString SectionRecent = QStringLiteral("НОРТАП\\Ver 1.0\\Recent");

QString GetSetting(const QString &section, const QString &key, const QString &defaultValue = {});
void SaveSetting(const QString &section, const QString &key, const QString &value);
// Whether the key has a value at all.
bool HasSetting(const QString &section, const QString &key);

// The registers worked in last, the newest first: file paths and server addresses (which never
// hold a password). At most RecentLimit.
inline constexpr int RecentLimit = 6;
QStringList RecentDatabases();
// Puts a register first in the list; one already there moves up.
void RememberDatabase(const QString &pathOrAddress);
// How a register is named in that list: its file's absolute path, or its server address.
QString RecentName(const data::ConnectionInfo &conn);

} // namespace nortap

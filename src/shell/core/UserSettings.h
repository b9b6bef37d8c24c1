#pragma once
// The per-user settings store of the shell: application key "QZV", sections written with
// backslashes as the program names them ("НОРТАП\Ver 1.0\Settings"). Never holds a password.

#include <QString>

namespace nortap {

inline const QString SettingsApp = QStringLiteral("QZV");
inline const QString SectionSettings = QStringLiteral("НОРТАП\\Ver 1.0\\Settings");
inline const QString SectionUser = QStringLiteral("НОРТАП\\Ver 1.0\\USER");

QString GetSetting(const QString &section, const QString &key, const QString &defaultValue = {});
void SaveSetting(const QString &section, const QString &key, const QString &value);
// Whether the key has a value at all.
bool HasSetting(const QString &section, const QString &key);

} // namespace nortap

#pragma once
// Password hash records (libsodium Argon2id): made, recognised and checked, with no database in
// sight, so that the schema's first rows and the import may hash without the password policy.

#include <QString>

namespace nortap {

// A hash record ("$argon2id$..."); an empty text gives an empty record.
QString hashPassword(const QString &plain);
// Whether a stored Пароль is a hash record (never true for a clear text of up to 10 characters).
bool isHashRecord(const QString &stored);
// Whether `typed` is the password of `record`.
bool matchesHashRecord(const QString &record, const QString &typed);
// Whether `record` was made with lower limits than today's and is worth renewing.
bool hashRecordIsWeak(const QString &record);
// Compares two secrets; constant-time for texts of equal length (the length itself is not secret).
bool sameSecret(const QString &a, const QString &b);

} // namespace nortap

#pragma once
// The only operations that compare or store a password.

#include "data/Database.h"
#include "data/PasswordHash.h"

#include <QString>

namespace nortap {

// Checks the typed text against the user's Пароль; a clear-text value of an older database is
// accepted once and replaced by a hash record through SetPassword. On a register whose users are
// server accounts, the server checks the password of the user's account instead.
bool VerifyPassword(data::Database &db, qint64 userCode, const QString &typed);
// Replaces the user's Пароль (empty text: no password) and saves the row; on a register whose users
// are server accounts, sets the account's password (an empty one is refused there, err::PasswordRefused).
void SetPassword(data::Database &db, qint64 userCode, const QString &newText);

} // namespace nortap

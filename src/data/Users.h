#pragma once
// The rows of Пользователи beyond what the users window binds: whether a row is there, whether it
// holds a password (never the password record itself), archiving, and the points where a user's
// account outside the row follows it.
//
// The users window calls UserCreated after a new row is stored (before its password is set) and
// UserDeleted after a row is gone; a password is set only through SetPassword. On SQLite the
// register's rows are the whole account, so both are empty there; an engine that keeps an account
// of its own per user (a server role) makes and drops it here.

#include "Database.h"

namespace nortap::data {

bool UserExists(Database &db, qint64 code);
// Whether Пароль holds anything (a hash record or an older clear text); false without the row.
bool UserHasPassword(Database &db, qint64 code);
// Sets Архив; false when no row has that Код.
bool ArchiveUser(Database &db, qint64 code);

// Whether a row other than `except` (0: none) has the login name, compared as the login compares a
// typed name: blanks around it and letter case (Cyrillic too) make no difference.
bool LoginNameTaken(Database &db, const QString &name, qint64 except = 0);
// Whether the row is the only one at the administrators' work place (Допуск 1): without it nobody
// could manage the users any more.
bool LastAdministrator(Database &db, qint64 code);
inline constexpr int AdministratorsWorkPlace = 1;

void UserCreated(Database &db, qint64 code);
void UserDeleted(Database &db, qint64 code);

} // namespace nortap::data

#pragma once
// Whether a PostgreSQL register keeps its users as server accounts, and the names of its roles:
// what the features that grant to those roles need, without the setting up of the accounts.

#include "Database.h"

#include <QString>

namespace nortap::data {

// Whether this database keeps its users as server accounts (always false on SQLite).
bool serverAccounts(Database &db);

// The names derived for a register: "<prefix>_u<code>", "<prefix>_user", "<prefix>_admin".
QString rolePrefix(Database &db);
QString userRoleName(Database &db, qint64 userCode);
// The prefix a register in the database with this oid is given when it is first set up.
QString rolePrefixForOid(qint64 databaseOid);

} // namespace nortap::data

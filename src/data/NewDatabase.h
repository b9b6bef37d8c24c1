#pragma once
// Making a new register: the empty database, its tables, the rows it must hold, and on request
// demonstration data. Used by nortap-admin, the program's first start and its demo mode.

#include "Database.h"
#include "NewDatabaseResult.h"

#include <QString>
#include <functional>
#include <memory>

namespace nortap::data {

struct NewDatabaseOptions {
    QString adminName;
    QString adminPassword;
    qint64 demoPoints = 0; // 0: no demonstration data
    // Where the demonstration sketches go; empty: a folder "Кроки" beside the database file
    // (for a server database: in the current folder).
    QString picturesFolder;
    std::function<void(qint64 done, qint64 total)> progress; // demo points written so far
    // PostgreSQL: every user a server account of his own, the first with the administrator's
    // password (the server then keeps the clearance); the connection's account must be allowed to
    // create roles.
    bool serverAccounts = true;
};

// Fills an open database that holds no tables yet.
NewDatabaseResult initialiseDatabase(Database &db, const NewDatabaseOptions &o);

// Makes a new database (an existing one is refused with a DbError) and fills it. When filling
// fails, a new database file or server database is removed again, and so are the demonstration
// pictures, so no half-made register is left behind.
std::unique_ptr<Database> createDatabase(const ConnectionInfo &conn, const NewDatabaseOptions &o,
                                         NewDatabaseResult *result = nullptr);

// PostgreSQL: whether the database `conn` names is on its server. True also when that cannot be
// asked (an account without access to the maintenance database): what was not made here is never
// dropped.
bool serverDatabaseExists(const ConnectionInfo &conn);
// Drops it with the accounts of a register in it: for a run that made it and then failed, whose own
// error is the one to report (a failure here is swallowed).
void dropServerDatabase(const ConnectionInfo &conn);

} // namespace nortap::data

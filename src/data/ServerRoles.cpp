/*
 * Tells whether a register has server accounts by looking for one function in its database, and
 * builds role names on the prefix the register itself reports.
 */
#include "ServerRoles.h"

namespace nortap::data {

bool serverAccounts(Database &db) {
    if (db.engine() != Engine::PostgreSQL) return false;
    // to_regprocedure gives NULL, not an error, when the function is absent.
    return db.scalar(QStringLiteral("SELECT to_regprocedure('nortap.login_role(text)') IS NOT NULL"))
        .toBool();
}

QString rolePrefixForOid(qint64 databaseOid) {
    return QStringLiteral("nortap") + QString::number(databaseOid);
}

QString rolePrefix(Database &db) {
    return db.scalar(QStringLiteral("SELECT nortap.role_prefix()")).toString();
}

QString userRoleName(Database &db, qint64 userCode) {
    return rolePrefix(db) + QStringLiteral("_u") + QString::number(userCode);
}

} // namespace nortap::data

#pragma once
// What the layers of kept counts share: the names of their triggers and, on PostgreSQL, the
// statement triggers that hand their keep function each statement's rows.

#include "Database.h"

#include <QStringList>

namespace nortap::data {

// Insert, delete, update and, on PostgreSQL, truncate.
inline QStringList countTriggerNames(const QString &prefix, Engine e) {
    QStringList r{prefix + QStringLiteral("_ins"), prefix + QStringLiteral("_del"),
                  prefix + QStringLiteral("_upd")};
    if (e == Engine::PostgreSQL) r << prefix + QStringLiteral("_trunc");
    return r;
}

// PostgreSQL: the table the layer's counts count, as an expression of two parameters, its name and
// the name of one of its counts' tables: the table of that name beside them. Not the relation the
// name resolves to: a register's own accounts see a view of the same name in front of it.
inline QString countedRelation() {
    return QStringLiteral("(SELECT c.oid FROM pg_class c WHERE c.relname = ? AND c.relnamespace = (SELECT "
                          "relnamespace FROM pg_class WHERE oid = to_regclass(?)))");
}

// `names` as countTriggerNames gives them for PostgreSQL; `fn` the keep function, quoted.
inline QStringList statementTriggers(const QStringList &names, const QString &table, const QString &fn) {
    return {
        QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 REFERENCING NEW TABLE AS new_rows FOR EACH "
                       "STATEMENT EXECUTE FUNCTION %3()")
            .arg(names[0], table, fn),
        QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 REFERENCING OLD TABLE AS old_rows FOR EACH "
                       "STATEMENT EXECUTE FUNCTION %3()")
            .arg(names[1], table, fn),
        QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE ON %2 REFERENCING OLD TABLE AS old_rows NEW TABLE AS "
                       "new_rows FOR EACH STATEMENT EXECUTE FUNCTION %3()")
            .arg(names[2], table, fn),
        QStringLiteral("CREATE TRIGGER %1 AFTER TRUNCATE ON %2 FOR EACH STATEMENT EXECUTE FUNCTION %3()")
            .arg(names[3], table, fn),
    };
}

} // namespace nortap::data

#include "Users.h"

namespace nortap::data {

namespace {

QSqlQuery userColumn(Database &db, const QString &column, qint64 code) {
    return db.exec(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
            .arg(db.quote(column), db.quote(QStringLiteral("Пользователи")), db.quote(QStringLiteral("Код"))),
        {code});
}

} // namespace

bool UserExists(Database &db, qint64 code) {
    return userColumn(db, QStringLiteral("Код"), code).next();
}

bool UserHasPassword(Database &db, qint64 code) {
    QSqlQuery q = userColumn(db, QStringLiteral("Пароль"), code);
    return q.next() && !q.value(0).isNull() && !q.value(0).toString().isEmpty();
}

bool ArchiveUser(Database &db, qint64 code) {
    QSqlQuery q = db.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                              .arg(db.quote(QStringLiteral("Пользователи")),
                                   db.quote(QStringLiteral("Архив")), db.quote(QStringLiteral("Код"))),
                          {true, code});
    return q.numRowsAffected() > 0;
}

void UserCreated(Database &, qint64) {}

void UserDeleted(Database &, qint64) {}

} // namespace nortap::data

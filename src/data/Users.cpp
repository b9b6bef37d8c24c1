#include "Users.h"

#include "ServerAccounts.h"

namespace nortap::data {

namespace {

QSqlQuery userColumn(Database &db, const QString &column, qint64 code) {
    return db.exec(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
            .arg(db.quote(column), db.quote(QStringLiteral("Пользователи")), db.quote(QStringLiteral("Код"))),
        {code});
}

// Blanks only, as SQL's trim() takes them off.
QString withoutBlanks(const QString &s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) == QLatin1Char(' '))
        ++b;
    while (e > b && s.at(e - 1) == QLatin1Char(' '))
        --e;
    return s.mid(b, e - b);
}

} // namespace

bool UserExists(Database &db, qint64 code) {
    return userColumn(db, QStringLiteral("Код"), code).next();
}

bool UserHasPassword(Database &db, qint64 code) {
    // The account's password is the server's; the row only tells whether one was set.
    if (serverAccounts(db)) return UserExists(db, code) && hasServerPassword(db, code);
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

bool LoginNameTaken(Database &db, const QString &name, qint64 except) {
    const QString sql =
        QStringLiteral("SELECT 1 FROM %1 WHERE %2 = %3 AND %4 <> ? LIMIT 1")
            .arg(db.quote(QStringLiteral("Пользователи")),
                 db.dialect().fold(QStringLiteral("trim(%1)").arg(db.quote(QStringLiteral("Имя")))),
                 db.dialect().fold(QStringLiteral("?")), db.quote(QStringLiteral("Код")));
    return db.exec(sql, {withoutBlanks(name), except}).next();
}

bool LastAdministrator(Database &db, qint64 code) {
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                            .arg(db.quote(QStringLiteral("Код")), db.quote(QStringLiteral("Пользователи")),
                                 db.quote(QStringLiteral("Допуск")));
    QSqlQuery q = db.exec(sql, {AdministratorsWorkPlace});
    bool mine = false;
    while (q.next()) {
        if (q.value(0).toLongLong() != code) return false;
        mine = true;
    }
    return mine;
}

// A server account follows its row by itself (a trigger of the register makes, renews and drops it
// as the row comes, changes its work place and goes), so nothing is left to do here on either engine.
void UserCreated(Database &, qint64) {}

void UserDeleted(Database &, qint64) {}

} // namespace nortap::data

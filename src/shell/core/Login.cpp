/*
 * Finds the user who is logging in and records the result for the rest of the program. The row
 * comes from findUserByName() on the given database, or from loginOnServer(), which goes from the
 * name to a server account, connects as that account and reads the row through the new connection.
 * completeLogin() then turns a found row into session values, the history's actor and saved
 * settings. No password is compared here; loginOnServer() leaves that to the server.
 */
#include "Login.h"

#include "data/History.h"
#include "data/ServerAccounts.h"

#include "UserSettings.h"
#include "forms/core/Session.h"

#include <QSysInfo>

namespace nortap {

QString trimBlanks(const QString &s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) == QLatin1Char(' '))
        ++b;
    while (e > b && s.at(e - 1) == QLatin1Char(' '))
        --e;
    return s.mid(b, e - b);
}

namespace {
// The columns both finders select, in their order.
std::optional<UserRow> userRow(QSqlQuery &q) {
    if (!q.next()) return std::nullopt;
    UserRow r;
    r.code = q.value(0).toLongLong();
    r.name = q.value(1).toString();
    // Допуск and Точка stay variants, so workPlaceOf() and completeLogin() can still tell NULL
    // from a number.
    r.access = q.value(2);
    r.lastPoint = q.value(3);
    return r;
}
} // namespace

std::optional<UserRow> findUserByName(data::Database &db, const QString &typedName) {
    const auto &d = db.dialect();
    // The stored name is trimmed in SQL and the typed one in code, and both go through the
    // dialect's fold, so a stored " Иванов " is found by "иванов".
    const QString sql = QStringLiteral("SELECT %1, %2, %3, %4 FROM %5 WHERE %6 = %7 ORDER BY %1 LIMIT 1")
                            .arg(db.quote(QStringLiteral("Код")), db.quote(QStringLiteral("Имя")),
                                 db.quote(QStringLiteral("Допуск")), db.quote(QStringLiteral("Точка")),
                                 db.quote(QStringLiteral("Пользователи")),
                                 // A name stored with blanks around it is found by the name itself.
                                 d.fold(QStringLiteral("trim(%1)").arg(db.quote(QStringLiteral("Имя")))),
                                 d.fold(QStringLiteral("?")));
    QSqlQuery q = db.exec(sql, {trimBlanks(typedName)});
    return userRow(q);
}

std::optional<UserRow> findUserByCode(data::Database &db, qint64 code) {
    const QString sql = QStringLiteral("SELECT %1, %2, %3, %4 FROM %5 WHERE %1 = ?")
                            .arg(db.quote(QStringLiteral("Код")), db.quote(QStringLiteral("Имя")),
                                 db.quote(QStringLiteral("Допуск")), db.quote(QStringLiteral("Точка")),
                                 db.quote(QStringLiteral("Пользователи")));
    QSqlQuery q = db.exec(sql, {code});
    return userRow(q);
}

ServerLogin loginOnServer(data::Database &start, const QString &typedName, const QString &password) {
    ServerLogin out;
    const std::optional<QString> role = data::loginRole(start, trimBlanks(typedName));
    if (!role) return out;
    try {
        out.db = data::openAsUser(start.conn(), *role, password);
    } catch (const data::DbError &e) {
        // Only a refused password is an answer for the user; other database errors go on to the
        // caller.
        if (e.number() != data::err::PasswordRefused) throw;
        // An empty row with code 0, only a sign that the name was known. It must not reach
        // completeLogin().
        out.row = UserRow{};
        return out;
    }
    const std::optional<qint64> code = data::sessionUserCode(*out.db);
    if (code) out.row = findUserByCode(*out.db, *code);
    // After this a connection is never returned without its row.
    if (!out.row) {
        // The row went between the two steps: as if the name had not been found.
        out.db.reset();
    }
    return out;
}

unsigned char workPlaceOf(const QVariant &access) {
    if (access.isNull() || !access.isValid()) return 0;
    bool ok = false;
    const double v = access.toDouble(&ok);
    // The range is tested first, so a huge number never reaches the conversion to qint64, which
    // would be undefined for it. 2.5 becomes 2 there, differs and gives 0; 7 stays 7.
    if (!ok || v < 0 || v > 255 || v != double(qint64(v))) return 0;
    return static_cast<unsigned char>(v);
}

void completeLogin(const UserRow &row, const QString &typedName) {
    Session &s = session();
    s.WorkPlace = workPlaceOf(row.access);
    // Exactly 1 is the administrator; NULL is tested apart.
    s.IsAdministrator = !row.access.isNull() && row.access.toDouble() == 1.0;
    s.LastPointCode = row.lastPoint.isNull() ? 0 : row.lastPoint.toLongLong();
    // The name is kept as typed, not as stored in the row.
    s.CurrentUserName = typedName;
    s.CurrentUserCode = QString::number(row.code);
    // The actor is set on whichever database is current now, so the login's database has to be
    // made current before this call. With none, the remaining steps still run.
    if (data::Database *db = data::Database::current())
        data::setHistoryActor(*db, row.code, QSysInfo::machineHostName());
    SaveSetting(SectionUser, QStringLiteral("SysKodName"), s.CurrentUserCode);
    SaveSetting(SectionUser, QStringLiteral("SysName"), s.CurrentUserName);
}

} // namespace nortap

#include "Passwords.h"

#include "data/Error.h"
#include "data/Log.h"
#include "data/PasswordHash.h"
#include "data/ServerAccounts.h"

namespace nortap {

namespace {

QVariant storedRecord(data::Database &db, qint64 userCode, bool *found) {
    QSqlQuery q = db.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                              .arg(db.quote(QStringLiteral("Пароль")),
                                   db.quote(QStringLiteral("Пользователи")), db.quote(QStringLiteral("Код"))),
                          {userCode});
    *found = q.next();
    return *found ? q.value(0) : QVariant();
}

} // namespace

bool VerifyPassword(data::Database &db, qint64 userCode, const QString &typed) {
    // A register whose users are server accounts: the server alone knows the password.
    if (data::serverAccounts(db)) return data::verifyServerPassword(db, userCode, typed);
    bool found = false;
    const QVariant v = storedRecord(db, userCode, &found);
    if (!found) return false;
    const QString stored = v.isNull() ? QString() : v.toString();

    if (stored.isEmpty()) return typed.isEmpty();

    if (isHashRecord(stored)) {
        if (!matchesHashRecord(stored, typed)) return false;
        // Records made with lower limits than today's are renewed while the password is at hand;
        // the old record still holds when that cannot be stored.
        if (hashRecordIsWeak(stored)) {
            try {
                SetPassword(db, userCode, typed);
            } catch (const data::DbError &e) {
                NORTAP_SKIPPED(log::data, e);
            }
        }
        return true;
    }

    // A clear text written by an older version: accepted once, then replaced by a hash record.
    if (!sameSecret(stored, typed)) return false;
    SetPassword(db, userCode, typed);
    return true;
}

void SetPassword(data::Database &db, qint64 userCode, const QString &newText) {
    if (data::serverAccounts(db)) return data::setServerPassword(db, userCode, newText);
    const QString record = hashPassword(newText);
    // An empty text rather than NULL: both mean "no password", and the column stays a text.
    QSqlQuery q = db.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                              .arg(db.quote(QStringLiteral("Пользователи")),
                                   db.quote(QStringLiteral("Пароль")), db.quote(QStringLiteral("Код"))),
                          {record.isEmpty() ? QStringLiteral("") : record, userCode});
    if (q.numRowsAffected() == 0)
        throw data::DbError(data::err::NoCurrentRecord, QStringLiteral("Нет текущей записи"));
}

} // namespace nortap

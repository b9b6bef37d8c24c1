#include "OnlineFlag.h"

namespace nortap {

namespace {
QString q(data::Database &db, const char *name) { return db.quote(QString::fromUtf8(name)); }
} // namespace

QString onlineRefusalText(const QString &userName, const QString &databaseName) {
    return QStringLiteral("В сети уже работает пользователь с именем ") + userName +
           QStringLiteral("\nЗайдите в программу с другой фамилией или закройте файл ") + databaseName +
           QStringLiteral(".");
}

std::optional<QString> claimOnlineFlag(data::Database &db, qint64 userCode, bool otherCopyOpen,
                                       const QString &databaseName) {
    const QString users = q(db, "Пользователи"), online = q(db, "Работает"), code = q(db, "Код"),
                  name = q(db, "Имя");
    data::Transaction tx(db);
    if (!otherCopyOpen) db.exec(QStringLiteral("UPDATE %1 SET %2 = ?").arg(users, online), {false});
    QSqlQuery row = db.exec(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 = ?").arg(online, name, users, code),
                            {userCode});
    if (row.next()) {
        const QVariant flag = row.value(0);
        if (!flag.isNull() && flag.toBool()) {
            const QString who = row.value(1).toString();
            row.finish();
            tx.commit(); // the stale flags cleared above stay cleared
            return onlineRefusalText(who, databaseName);
        }
        row.finish();
        db.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?").arg(users, online, code), {true, userCode});
    }
    tx.commit();
    return std::nullopt;
}

void clearOnlineFlag(data::Database &db, qint64 userCode) {
    db.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                .arg(q(db, "Пользователи"), q(db, "Работает"), q(db, "Код")),
            {false, userCode});
}

void storeLastPoint(data::Database &db, qint64 userCode, qint64 lastPoint) noexcept {
    try {
        db.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                    .arg(q(db, "Пользователи"), q(db, "Точка"), q(db, "Код")),
                {lastPoint, userCode});
    } catch (...) {
    }
}

} // namespace nortap

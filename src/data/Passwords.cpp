#include "Passwords.h"

#include "data/Error.h"
#include "data/ServerAccounts.h"

#include <QByteArray>
#include <sodium.h>
#include <stdexcept>

namespace nortap {

namespace {

const char HashPrefix[] = "$argon2id$";
constexpr int HashPrefixLength = int(sizeof(HashPrefix)) - 1;

void ensureSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium cannot be initialised");
}

// The password as UTF-8, wiped when it goes out of scope.
class Secret {
  public:
    explicit Secret(const QString &s) : bytes_(s.toUtf8()) {}
    ~Secret() { sodium_memzero(bytes_.data(), size_t(bytes_.size())); }
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;
    const char *data() const { return bytes_.constData(); }
    unsigned long long size() const { return (unsigned long long)bytes_.size(); }

  private:
    QByteArray bytes_;
};

QVariant storedRecord(data::Database &db, qint64 userCode, bool *found) {
    QSqlQuery q = db.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                              .arg(db.quote(QStringLiteral("Пароль")),
                                   db.quote(QStringLiteral("Пользователи")), db.quote(QStringLiteral("Код"))),
                          {userCode});
    *found = q.next();
    return *found ? q.value(0) : QVariant();
}

// Constant-time for texts of equal length; the length itself is not secret.
bool sameText(const QString &a, const QString &b) {
    Secret x(a), y(b);
    return x.size() == y.size() && sodium_memcmp(x.data(), y.data(), size_t(x.size())) == 0;
}

} // namespace

bool isHashRecord(const QString &stored) {
    return stored.size() > HashPrefixLength && stored.startsWith(QLatin1String(HashPrefix));
}

QString hashPassword(const QString &plain) {
    if (plain.isEmpty()) return {};
    ensureSodium();
    Secret secret(plain);
    char record[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(record, secret.data(), secret.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw data::DbError(data::err::Other,
                            QStringLiteral("Недостаточно памяти для вычисления хэша пароля"));
    return QString::fromLatin1(record);
}

bool VerifyPassword(data::Database &db, qint64 userCode, const QString &typed) {
    // A register whose users are server accounts: the server alone knows the password.
    if (data::serverAccounts(db)) return data::verifyServerPassword(db, userCode, typed);
    bool found = false;
    const QVariant v = storedRecord(db, userCode, &found);
    if (!found) return false;
    const QString stored = v.isNull() ? QString() : v.toString();

    if (stored.isEmpty()) return typed.isEmpty();

    if (isHashRecord(stored)) {
        ensureSodium();
        const QByteArray record = stored.toLatin1();
        Secret secret(typed);
        if (crypto_pwhash_str_verify(record.constData(), secret.data(), secret.size()) != 0) return false;
        // Records made with lower limits than today's are renewed while the password is at hand;
        // the old record still holds when that cannot be stored.
        if (crypto_pwhash_str_needs_rehash(record.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                           crypto_pwhash_MEMLIMIT_INTERACTIVE) == 1) {
            try {
                SetPassword(db, userCode, typed);
            } catch (const data::DbError &) {
            }
        }
        return true;
    }

    // A clear text written by an older version: accepted once, then replaced by a hash record.
    if (!sameText(stored, typed)) return false;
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

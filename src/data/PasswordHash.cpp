/*
 * Turns passwords into self-contained Argon2id text records through libsodium and checks typed
 * texts against them. Password text reaches libsodium through Secret, which holds its UTF-8 bytes
 * for one call. Functions that make or parse records call ensureSodium first.
 */
#include "PasswordHash.h"

#include "data/Error.h"

#include <QByteArray>
#include <sodium.h>
#include <stdexcept>

namespace nortap {

namespace {

const char HashPrefix[] = "$argon2id$";
// sizeof counts the closing NUL: 11 - 1 = 10.
constexpr int HashPrefixLength = int(sizeof(HashPrefix)) - 1;

void ensureSodium() {
    // Runs once, even with concurrent callers; sodium_init gives 1 when already initialised, so
    // only a negative result is failure.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium cannot be initialised");
}

// The password as UTF-8, wiped when it goes out of scope.
class Secret {
  public:
    explicit Secret(const QString &s) : bytes_(s.toUtf8()) {}
    ~Secret() { sodium_memzero(bytes_.data(), size_t(bytes_.size())); }
    // A copy would share the buffer, and data() in the destructor would detach and wipe the
    // duplicate instead.
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;
    const char *data() const { return bytes_.constData(); }
    unsigned long long size() const { return (unsigned long long)bytes_.size(); }

  private:
    QByteArray bytes_;
};

} // namespace

bool isHashRecord(const QString &stored) {
    return stored.size() > HashPrefixLength && stored.startsWith(QLatin1String(HashPrefix));
}

QString hashPassword(const QString &plain) {
    if (plain.isEmpty()) return {};
    ensureSodium();
    Secret secret(plain);
    char record[crypto_pwhash_STRBYTES];
    // The salt is random, so equal passwords give different records.
    if (crypto_pwhash_str(record, secret.data(), secret.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw data::DbError(data::err::Other,
                            QStringLiteral("Недостаточно памяти для вычисления хэша пароля"));
    return QString::fromLatin1(record);
}

bool matchesHashRecord(const QString &record, const QString &typed) {
    ensureSodium();
    const QByteArray r = record.toLatin1();
    Secret secret(typed);
    return crypto_pwhash_str_verify(r.constData(), secret.data(), secret.size()) == 0;
}

bool hashRecordIsWeak(const QString &record) {
    ensureSodium();
    // 1 means the limits differ, higher or lower; a malformed record gives -1 and counts as not
    // weak.
    return crypto_pwhash_str_needs_rehash(record.toLatin1().constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) == 1;
}

bool sameSecret(const QString &a, const QString &b) {
    Secret x(a), y(b);
    // Sizes go first because sodium_memcmp reads the same count from both.
    return x.size() == y.size() && sodium_memcmp(x.data(), y.data(), size_t(x.size())) == 0;
}

} // namespace nortap

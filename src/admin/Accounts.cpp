/*
 * Two account commands: one gives a PostgreSQL register's users accounts on the server, the other
 * sets one user's password. Both send their arguments through positional, which checks the options
 * and hands back the remaining words, and then give the same full list to
 * ConnectionInfo::fromArguments to find the database. They return 2 for bad arguments, 1 when the
 * work is refused or a DbError is caught, and 0 when it is done.
 */
#include "Accounts.h"

#include "Terminal.h"
#include "data/Passwords.h"
#include "data/ServerAccounts.h"
#include "shell/core/Login.h"

namespace nortap::admin {

using data::ConnectionInfo;
using data::Database;
using data::DbError;

const char *const SecureUsage = "secure [--database URL]";
const char *const PasswordUsage = "password NAME [--database PATH|URL] [--password-stdin]";

namespace {

// The options every command here takes; the rest is returned (nothing on a bad one: usage shown).
std::optional<QStringList> positional(const QStringList &args, bool *fromStdin, const char *usageLine) {
    // The database value is checked for presence but not returned, because the callers read it
    // again from the full list. For "--database reg.db ivan" the result is just "ivan".
    QStringList rest;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--database")) {
            // Stepping the index here keeps the value from being taken for a positional word on
            // the next turn. It also catches --database standing last.
            if (++i >= args.size()) {
                usage(QStringLiteral("После --database нужен путь или адрес базы данных."), usageLine);
                return std::nullopt;
            }
        } else if (a.startsWith(QLatin1String("--database="))) {
        } else if (fromStdin && a == QLatin1String("--password-stdin")) {
            *fromStdin = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            usage(QStringLiteral("Неизвестный параметр: %1").arg(a), usageLine);
            return std::nullopt;
        } else {
            rest << a;
        }
    }
    return rest;
}

std::unique_ptr<Database> openFrom(const QStringList &args) {
    return Database::open(ConnectionInfo::fromArguments(args));
}

// Names come out in the order of the codes, with one query for each. Identifiers are quoted
// through the database object, while the code is a bound parameter.
QString userNames(Database &db, const QList<qint64> &codes) {
    QStringList names;
    for (qint64 c : codes) {
        const QVariant n =
            db.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                          .arg(db.quote(QStringLiteral("Имя")), db.quote(QStringLiteral("Пользователи")),
                               db.quote(QStringLiteral("Код"))),
                      {c});
        names << n.toString();
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

int runSecure(const QStringList &args) {
    // With a null flag pointer, --password-stdin falls through to the unknown option branch, so
    // this command rejects it.
    const auto rest = positional(args, nullptr, SecureUsage);
    if (!rest) return 2;
    if (!rest->isEmpty()) return usage(QStringLiteral("Лишний параметр: %1").arg(rest->first()), SecureUsage);
    try {
        const ConnectionInfo conn = ConnectionInfo::fromArguments(args);
        // The engine is known from the arguments alone, so an SQLite register is refused before a
        // database is opened.
        if (conn.engine != data::Engine::PostgreSQL) {
            say(stderr, QStringLiteral("Учетные записи сервера бывают только у базы PostgreSQL. Файл SQLite "
                                       "защищают права на файл (nortap-admin create --group)."));
            return 1;
        }
        auto db = Database::open(conn);
        const QList<qint64> without = data::secureRegister(*db);
        say(stdout, QStringLiteral("База данных %1: у каждого пользователя своя учетная запись сервера, "
                                   "допуск соблюдает сервер.")
                        .arg(conn.displayName()));
        if (!without.isEmpty())
            say(stdout, QStringLiteral("Без пароля, пока его не задали, не войдут: %1.\n"
                                       "Пароль задает администратор в окне пользователей или командой "
                                       "nortap-admin password ИМЯ.")
                            .arg(userNames(*db, without)));
    } catch (const DbError &e) {
        say(stderr, e.text());
        say(stderr, QStringLiteral("Ничего не изменено."));
        return 1;
    }
    return 0;
}

int runPassword(const QStringList &args) {
    bool fromStdin = false;
    const auto rest = positional(args, &fromStdin, PasswordUsage);
    if (!rest) return 2;
    if (rest->size() != 1) return usage(QStringLiteral("Нужно одно имя пользователя."), PasswordUsage);
    try {
        auto db = openFrom(args);
        // The user is looked up before the password is read, so a mistyped name ends the command
        // without a prompt.
        const std::optional<UserRow> row = findUserByName(*db, rest->first());
        if (!row) {
            say(stderr, QStringLiteral("Нет пользователя с именем %1.").arg(rest->first()));
            return 1;
        }
        std::optional<QString> password;
        if (fromStdin) {
            password = readStdinLine();
        } else {
            const std::optional<QString> first = readHidden(QStringLiteral("Новый пароль: "));
            // The second prompt appears only if the first was answered. If either answer is
            // missing, this stays empty, the comparison below is skipped and the "not entered"
            // message follows.
            const std::optional<QString> second =
                first ? readHidden(QStringLiteral("Новый пароль еще раз: ")) : std::nullopt;
            if (first && second && *first != *second) {
                say(stderr, QStringLiteral("Пароли не совпадают."));
                return 1;
            }
            password = second;
        }
        if (!password) {
            say(stderr, fromStdin
                            ? QStringLiteral("Пароль не прочитан из стандартного ввода.")
                            : QStringLiteral("Пароль не введен (нет терминала? тогда --password-stdin)."));
            return 1;
        }
        // An empty password differs from a missing one: pressing Enter alone gives an engaged but
        // empty string, which passes the check above and must be stopped here.
        if (password->isEmpty()) {
            say(stderr, QStringLiteral("Пустой пароль не принимается."));
            return 1;
        }
        SetPassword(*db, row->code, *password);
        password->fill(QChar(0));
        say(stdout, QStringLiteral("Пароль пользователя %1 изменен.").arg(row->name));
    } catch (const DbError &e) {
        say(stderr, e.text());
        return 1;
    }
    return 0;
}

} // namespace nortap::admin

/*
 * Carries out the two account commands of nortap-admin: one gives a PostgreSQL register's users
 * their own server accounts, the other sets one user's password. Both take the same path: readLine
 * parses the arguments, connectionOf turns --database into an address, and the data layer does the
 * work on the opened Database. The checks that can refuse a request come before the call that
 * changes the register. A DbError from any step in the try block is printed and gives exit code 1,
 * while a line that does not parse gives 2.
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

// The options come from function calls, not from global tables in other files, so building this
// constant does not depend on the order in which files are initialized.
const CommandSyntax SecureSyntax = {
    "secure [--database АДРЕС] [--login-account УЧЕТНАЯ_ЗАПИСЬ]",
    QList<OptionSpec>{
        databaseOption(),
        {QStringLiteral("login-account"), QStringLiteral("УЧЕТНАЯ_ЗАПИСЬ"),
         QStringLiteral("учетная запись сервера, с которой запускаются копии программы: ей можно "
                        "подключаться к базе и находить учетные записи пользователей"),
         QStringLiteral("После --login-account нужно имя учетной записи сервера.")}} +
        helpOptions()};
const CommandSyntax PasswordSyntax = {
    "password ИМЯ [--database ФАЙЛ|АДРЕС] [--password-stdin]",
    QList<OptionSpec>{databaseOption(),
                      {QStringLiteral("password-stdin"),
                       {},
                       QStringLiteral("пароль из первой строки стандартного ввода")}} +
        helpOptions()};

namespace {

// The command's line read, or nothing when it is wrong (the reason and the usage shown).
std::unique_ptr<CommandLine> readLine(const QStringList &args, const CommandSyntax &syntax) {
    // The usage is printed here, so a caller that gets null only has to return 2.
    auto line = std::make_unique<CommandLine>(syntax.options);
    if (!line->parse(args)) {
        usage(line->error(), syntax.line);
        return nullptr;
    }
    return line;
}

// Without --database the list passed on is empty, and fromArguments makes its own choice of
// register. It can throw DbError, so both commands call it inside their try block.
ConnectionInfo connectionOf(const CommandLine &line) {
    return ConnectionInfo::fromArguments(line.given(QStringLiteral("database")));
}

// Runs one query per code and keeps the order of the codes. The code is bound as a parameter,
// while the table and column names go through quote(). A code without a row adds an empty name.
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
    const auto line = readLine(args, SecureSyntax);
    if (!line) return 2;
    if (!line->positional().isEmpty())
        return usage(QStringLiteral("Лишний параметр: %1").arg(line->positional().first()),
                     SecureSyntax.line);
    try {
        const ConnectionInfo conn = connectionOf(*line);
        // Decided from the address alone, before any connection is opened.
        if (conn.engine != data::Engine::PostgreSQL) {
            say(stderr, QStringLiteral("Учетные записи сервера бывают только у базы PostgreSQL. Файл SQLite "
                                       "защищают права на файл (nortap-admin create --group)."));
            return 1;
        }
        auto db = Database::open(conn);
        const QString login = line->value(QStringLiteral("login-account"));
        // The query yields a valid value only when the role exists. It runs before secureRegister,
        // so a mistyped account name ends the command while the register is still as it was.
        if (!login.isEmpty() &&
            !db->scalar(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {login}).isValid())
            throw DbError(data::err::Other, QStringLiteral("Нет учетной записи сервера %1.").arg(login));
        const QList<qint64> without = data::secureRegister(*db);
        if (!login.isEmpty()) data::grantLoginAccount(*db, login);
        say(stdout, QStringLiteral("База данных %1: у каждого пользователя своя учетная запись сервера, "
                                   "допуск соблюдает сервер.")
                        .arg(conn.displayName()));
        // Used only in the messages below: a prefix of "reg" would be shown as "reg_login".
        const QString loginRole = data::rolePrefix(*db) + QStringLiteral("_login");
        // Without --login-account nothing was granted above, so the administrator is told which
        // role to grant by hand. A single arg() fills both %1 places in that text.
        if (login.isEmpty())
            say(stdout,
                QStringLiteral("Учетная запись, с которой запускаются копии программы, должна входить в "
                               "роль %1 (--login-account или GRANT %1 TO ...).")
                    .arg(loginRole));
        else
            say(stdout, QStringLiteral("Копии программы запускаются с учетной записью %1 (роль %2).")
                            .arg(login, loginRole));
        // The codes are those secureRegister returned; their names are looked up while the
        // database is still open.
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
    const auto line = readLine(args, PasswordSyntax);
    if (!line) return 2;
    const QStringList rest = line->positional();
    const bool fromStdin = line->isSet(QStringLiteral("password-stdin"));
    if (rest.size() != 1) return usage(QStringLiteral("Нужно одно имя пользователя."), PasswordSyntax.line);
    try {
        auto db = Database::open(connectionOf(*line));
        // Looked up before the password is asked for, so an unknown name fails without a prompt.
        const std::optional<UserRow> row = findUserByName(*db, rest.first());
        if (!row) {
            say(stderr, QStringLiteral("Нет пользователя с именем %1.").arg(rest.first()));
            return 1;
        }
        std::optional<QString> password;
        if (fromStdin) {
            password = readStdinLine();
        } else {
            // The second prompt appears only if the first was answered. If either answer is
            // missing, the comparison is skipped and password stays empty as an optional, which
            // the checks below report. Two different answers end the command at once, with no
            // further attempt.
            const std::optional<QString> first = readHidden(QStringLiteral("Новый пароль: "));
            const std::optional<QString> second =
                first ? readHidden(QStringLiteral("Новый пароль еще раз: ")) : std::nullopt;
            if (first && second && *first != *second) {
                say(stderr, QStringLiteral("Пароли не совпадают."));
                return 1;
            }
            password = second;
        }
        // A refusal by the input code has its own text, so it is tested before the general message
        // that nothing was read.
        if (!password && !inputRefusal().isEmpty()) {
            say(stderr, inputRefusal());
            return 1;
        }
        if (!password) {
            say(stderr, fromStdin
                            ? QStringLiteral("Пароль не прочитан из стандартного ввода.")
                            : QStringLiteral("Пароль не введен (нет терминала? тогда --password-stdin)."));
            return 1;
        }
        // Not the same case as above: here a password was read, but it has no characters.
        if (password->isEmpty()) {
            say(stderr, QStringLiteral("Пустой пароль не принимается."));
            return 1;
        }
        // The user is addressed by the code of the row found, not by the name typed.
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

/*
 * Creates a new register with its first user, an administrator, and optionally fills it with
 * demonstration points. runCreate goes from cheap checks to lasting effects: the command line,
 * then the target address and group, then an existing file, then the password, and only then
 * createDatabase. Mistakes in the command line are shown with the usage, while other refusals
 * print their reason and give exit code 1.
 */
#include "Create.h"

#include "Terminal.h"
#include "data/FileAccess.h"
#include "data/NewDatabase.h"

#include <QDir>
#include <cstdio>
#include <unistd.h>

namespace nortap::admin {

using data::ConnectionInfo;
using data::DbError;

// The range named in the --demo text is written out again in runCreate, in both the check and its
// message, so the three must change together.
const CommandSyntax CreateSyntax = {
    "create [--database ФАЙЛ|АДРЕС] --admin ИМЯ [--demo N] [--password-stdin] [--group ГРУППА]",
    QList<OptionSpec>{
        databaseOption(),
        {QStringLiteral("admin"), QStringLiteral("ИМЯ"),
         QStringLiteral("имя первого пользователя, администратора"),
         QStringLiteral("После --admin нужно имя пользователя.")},
        {QStringLiteral("demo"), QStringLiteral("N"),
         QStringLiteral("заполнить N демонстрационными точками, справочниками и рисунками"),
         QStringLiteral("После --demo нужно число точек от 0 до 100000000.")},
        {QStringLiteral("password-stdin"), {}, QStringLiteral("пароль из первой строки стандартного ввода")},
        groupOption(),
    } + helpOptions()};

namespace {

// Supplies this command's syntax line. The call inside must be qualified, because this function's
// name hides the two-argument one.
int usage(const QString &why) {
    return admin::usage(why, CreateSyntax.line);
}

// Allows three attempts at two matching answers. Input that cannot be read ends it at once; both
// that and a third mismatch return nullopt.
std::optional<QString> askPassword() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::optional<QString> first = readHidden(QStringLiteral("Пароль: "));
        if (!first) return std::nullopt;
        const std::optional<QString> second = readHidden(QStringLiteral("Пароль еще раз: "));
        if (!second) return std::nullopt;
        if (*first == *second) return first;
        say(stderr, QStringLiteral("Пароли не совпадают."));
    }
    return std::nullopt;
}

} // namespace

int runCreate(const QStringList &args) {
    CommandLine line(CreateSyntax.options);
    if (!line.parse(args)) return usage(line.error());
    if (!line.positional().isEmpty())
        return usage(QStringLiteral("Лишний параметр: %1").arg(line.positional().first()));
    if (const QString fault = emptyDatabaseFault(line); !fault.isEmpty()) return usage(fault);
    const bool haveAdmin = line.isSet(QStringLiteral("admin"));
    const QString admin = line.value(QStringLiteral("admin"));
    qint64 demo = 0;
    if (line.isSet(QStringLiteral("demo"))) {
        bool ok = false;
        // toLongLong clears ok for text that is no number and for one too large for 64 bits.
        // Without --demo the count stays 0 and no points are asked for.
        demo = line.value(QStringLiteral("demo")).toLongLong(&ok);
        if (!ok || demo < 0 || demo > 100'000'000)
            return usage(QStringLiteral("После --demo нужно число точек от 0 до 100000000."));
    }
    const QString group = line.value(QStringLiteral("group"));
    if (const QString fault = emptyGroupFault(line); !fault.isEmpty()) return usage(fault);
    const bool fromStdin = line.isSet(QStringLiteral("password-stdin"));
    // Trimmed only for this test, so a name of spaces is refused, but any other name is passed on
    // exactly as typed.
    if (!haveAdmin || admin.trimmed().isEmpty())
        return usage(QStringLiteral("Не задано имя первого пользователя (--admin NAME)."));
    // size() counts UTF-16 units, not bytes: 50 Cyrillic letters pass, although they take 100
    // bytes in UTF-8.
    if (admin.size() > 50) return usage(QStringLiteral("Имя пользователя длиннее 50 знаков."));

    const NewRegister target = newRegisterTarget(line, group);
    if (target.usage) return usage(target.error);
    if (!target.error.isEmpty()) {
        say(stderr, target.error);
        return 1;
    }
    const ConnectionInfo &conn = target.conn;
    // Refused before the password is asked for: the existing file stays untouched.
    if (conn.engine == data::Engine::SQLite && conn.exists()) {
        say(stderr, QStringLiteral("База данных %1 уже существует: она не будет перезаписана.")
                        .arg(conn.displayName()));
        return 1;
    }

    // Standard input is read once, with no repeat and no second attempt, so a script supplies a
    // single line.
    std::optional<QString> password = fromStdin ? readStdinLine() : askPassword();
    if (!password && !inputRefusal().isEmpty()) {
        say(stderr, inputRefusal());
        return 1;
    }
    if (!password) {
        say(stderr, fromStdin ? QStringLiteral("Пароль не прочитан из стандартного ввода.")
                              : QStringLiteral("Пароль не введен (нет терминала? тогда --password-stdin)."));
        return 1;
    }
    if (password->isEmpty()) {
        say(stderr, QStringLiteral("Пустой пароль не принимается."));
        return 1;
    }

    data::NewDatabaseOptions o;
    o.adminName = admin;
    o.adminPassword = *password;
    o.demoPoints = demo;
    // Only for large fills and only when stderr is a terminal, so a redirected log gets no
    // percentages.
    const bool showProgress = demo >= 100000 && isatty(STDERR_FILENO);
    if (showProgress)
        o.progress = [](qint64 done, qint64 total) {
            // Prints about once per percent: a total of 250000 gives a step of 2500. A total below
            // 100 would make the step 0 and the remainder a division by zero, so 1 is used. The
            // second condition makes sure 100% is shown when the total is not a multiple of the
            // step. The carriage return overwrites the previous figure.
            if (done % (total / 100 ? total / 100 : 1) == 0 || done == total)
                std::fprintf(stderr, "\r%lld%%", static_cast<long long>(done * 100 / total));
        };
    data::NewDatabaseResult res;
    try {
        // The file has to exist before its access can be set, so that step follows creation, and
        // it applies to SQLite alone.
        data::createDatabase(conn, o, &res);
        if (conn.engine == data::Engine::SQLite) data::setRegisterFileAccess(conn.path, group);
    } catch (const DbError &e) {
        // Ends the progress line, so the error does not run on from the percentage.
        if (showProgress) std::fputc('\n', stderr);
        say(stderr, e.text());
        return 1;
    }
    password->fill(QChar(0));
    if (showProgress) std::fputc('\n', stderr);
    say(stdout, QStringLiteral("Создана база данных %1, пользователь %2.").arg(conn.displayName(), admin));
    if (demo > 0)
        say(stdout, QStringLiteral("Демонстрационных точек: %1; рисунки в %2 (Настройка: %3).")
                        .arg(res.points)
                        .arg(QDir::toNativeSeparators(res.picturesFolder), res.picturesSetting));
    return 0;
}

} // namespace nortap::admin

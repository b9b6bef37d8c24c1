/*
 * Creates a new register with its first user and, on request, demonstration points. The arguments
 * are parsed first, then the connection and the group are checked, and an existing SQLite file is
 * refused. The password is read only after that, so nobody types one for a run that these checks
 * would stop. Creation comes next, and for SQLite the file's access is set last, since the file
 * must exist by then. Bad arguments return 2, other failures 1.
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

const char *const CreateUsage =
    "create [--database PATH|URL] --admin NAME [--demo N] [--password-stdin] [--group GROUP]";

namespace {

// The qualified call is needed: inside this namespace the plain name would find this one-argument
// function first and hide the two-argument one.
int usage(const QString &why) {
    return admin::usage(why, CreateUsage);
}

// Gives up to three tries, but only a mismatch uses one up. A prompt that returns nothing ends the
// loop at once, as there may be no terminal to ask on. Two equal empty answers are returned as
// they are, and the caller rejects them.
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
    QString admin, group;
    qint64 demo = 0;
    bool fromStdin = false, haveAdmin = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // Accepts both spellings of an option. "--demo 500" takes the next argument and moves the
        // index past it; "--demo=500" keeps what follows the equals sign, here from position 7. It
        // fails only when the separate form has nothing after it.
        auto value = [&](const QString &opt, QString &out) {
            if (a == opt) {
                if (i + 1 >= args.size()) return false;
                out = args[++i];
                return true;
            }
            out = a.mid(opt.size() + 1);
            return true;
        };
        QString v;
        if (a == QLatin1String("--database") || a.startsWith(QLatin1String("--database="))) {
            // The value is read here only to check it and to step over it;
            // ConnectionInfo::fromArguments takes it from the list again later.
            if (!value(QStringLiteral("--database"), v))
                return usage(QStringLiteral("После --database нужен путь или адрес базы данных."));
            if (v.isEmpty())
                return usage(QStringLiteral("Пустое значение --database: нужен путь или адрес базы данных."));
        } else if (a == QLatin1String("--admin") || a.startsWith(QLatin1String("--admin="))) {
            if (!value(QStringLiteral("--admin"), admin))
                return usage(QStringLiteral("После --admin нужно имя пользователя."));
            haveAdmin = true;
        } else if (a == QLatin1String("--demo") || a.startsWith(QLatin1String("--demo="))) {
            bool ok = false;
            // The flag stays false when the value is missing, so the one test below covers a
            // missing value, a non-number and a number out of range.
            if (value(QStringLiteral("--demo"), v)) demo = v.toLongLong(&ok);
            if (!ok || demo < 0 || demo > 100'000'000)
                return usage(QStringLiteral("После --demo нужно число точек от 0 до 100000000."));
        } else if (a == QLatin1String("--group") || a.startsWith(QLatin1String("--group="))) {
            if (!value(QStringLiteral("--group"), group) || group.isEmpty())
                return usage(QStringLiteral("После --group нужно имя группы."));
        } else if (a == QLatin1String("--password-stdin")) {
            fromStdin = true;
        } else {
            return usage(QStringLiteral("Неизвестный параметр: %1").arg(a));
        }
    }
    if (!haveAdmin || admin.trimmed().isEmpty())
        return usage(QStringLiteral("Не задано имя первого пользователя (--admin NAME)."));
    if (admin.size() > 50) return usage(QStringLiteral("Имя пользователя длиннее 50 знаков."));

    ConnectionInfo conn;
    try {
        conn = ConnectionInfo::fromArguments(args);
    } catch (const DbError &e) {
        say(stderr, e.text());
        return 1;
    }
    if (!group.isEmpty() && conn.engine != data::Engine::SQLite)
        return usage(QStringLiteral("--group относится только к файлу SQLite."));
    // This runs even without --group, with an empty name. A group that is refused stops the
    // command before any database is made.
    try {
        data::checkGroup(group);
    } catch (const DbError &e) {
        say(stderr, e.text());
        return 1;
    }
    // Refused before the password is asked for: the existing file stays untouched.
    if (conn.engine == data::Engine::SQLite && conn.exists()) {
        say(stderr, QStringLiteral("База данных %1 уже существует: она не будет перезаписана.")
                        .arg(conn.displayName()));
        return 1;
    }

    std::optional<QString> password = fromStdin ? readStdinLine() : askPassword();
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
    // Small runs show no percentage, and neither do runs with stderr redirected, where carriage
    // returns would clutter a log.
    const bool showProgress = demo >= 100000 && isatty(STDERR_FILENO);
    if (showProgress)
        o.progress = [](qint64 done, qint64 total) {
            // Prints about once per percent: for 250000 points the step is 2500, so 5000 done
            // shows 2%. A total below 100 would give a step of zero and a division by zero, hence
            // the 1. The last point prints even when the total is no multiple of the step.
            if (done % (total / 100 ? total / 100 : 1) == 0 || done == total)
                std::fprintf(stderr, "\r%lld%%", static_cast<long long>(done * 100 / total));
        };
    data::NewDatabaseResult res;
    try {
        data::createDatabase(conn, o, &res);
        if (conn.engine == data::Engine::SQLite) data::setRegisterFileAccess(conn.path, group);
    } catch (const DbError &e) {
        // The progress line has no line end of its own, so the error would otherwise be written
        // onto it.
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

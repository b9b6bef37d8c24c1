/*
 * Shows or changes one user's work place and clearance in the register's users table. Options are
 * checked before the database is opened; then the user is looked up by name, and without options
 * the command only prints describe(). Otherwise one transaction holds the check for the last
 * administrator and the UPDATE, and the rights are printed as read back after the commit. Exit
 * code 2 is for bad arguments, 1 for an unknown user, a refusal or a database error.
 */
#include "Rights.h"

#include "Terminal.h"
#include "data/Secrecy.h"
#include "data/Users.h"
#include "shell/core/Login.h"

namespace nortap::admin {

using data::ConnectionInfo;
using data::Database;
using data::DbError;

const CommandSyntax RightsSyntax = {
    "rights ИМЯ [--work-place 1|2] [--clearance Откр|ДСП|С|СС] [--database ФАЙЛ|АДРЕС]",
    QList<OptionSpec>{{QStringLiteral("work-place"), QStringLiteral("1|2"),
                       QStringLiteral("допуск (рабочее место): 1 — администратор, 2 — оператор"),
                       QStringLiteral("После --work-place нужен допуск: 1 или 2.")},
                      {QStringLiteral("clearance"), QStringLiteral("КЛАСС"),
                       QStringLiteral("допущен к работе с материалами: Откр, ДСП, С или СС"),
                       QStringLiteral("После --clearance нужен класс: Откр, ДСП, С или СС.")},
                      databaseOption()} +
        helpOptions()};

namespace {

QString describe(Database &db, qint64 code) {
    // Column and table names cannot be bound as parameters, so they are quoted into the text; the
    // user's code is bound.
    const auto column = [&](const QString &c) {
        return db.scalar(
            QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                .arg(db.quote(c), db.quote(QStringLiteral("Пользователи")), db.quote(QStringLiteral("Код"))),
            {code});
    };
    const QVariant place = column(QStringLiteral("Допуск")),
                   clearance = column(QStringLiteral("Секретность"));
    // The clearance has two unset forms, NULL and an empty text, shown alike.
    return QStringLiteral("допуск %1, допущен к работе с материалами %2")
        .arg(place.isNull() ? QStringLiteral("не задан") : place.toString(),
             clearance.isNull() || clearance.toString().isEmpty() ? QStringLiteral("(не задано)")
                                                                  : clearance.toString());
}

} // namespace

int runRights(const QStringList &args) {
    CommandLine line(RightsSyntax.options);
    if (!line.parse(args)) return usage(line.error(), RightsSyntax.line);
    const QStringList rest = line.positional();
    if (rest.size() != 1) return usage(QStringLiteral("Нужно одно имя пользователя."), RightsSyntax.line);

    // Empty means not given, and that column stays out of the UPDATE.
    std::optional<int> place;
    if (line.isSet(QStringLiteral("work-place"))) {
        const QString v = line.value(QStringLiteral("work-place")).trimmed();
        if (v != QLatin1String("1") && v != QLatin1String("2"))
            return usage(QStringLiteral("Допуск бывает 1 или 2, а не %1.").arg(v), RightsSyntax.line);
        place = v.toInt();
    }
    std::optional<QString> clearance;
    if (line.isSet(QStringLiteral("clearance"))) {
        const QString v = line.value(QStringLiteral("clearance")).trimmed();
        // Written as the window lists them, in any letters' case.
        for (const QString &c : data::secrecyClasses())
            if (c.compare(v, Qt::CaseInsensitive) == 0) clearance = c;
        // Still empty when no class matched. What is kept is the list's own spelling, not the
        // typed one, so lower-case input is stored as the list writes it.
        if (!clearance)
            return usage(QStringLiteral("Класс бывает Откр, ДСП, С или СС, а не %1.").arg(v),
                         RightsSyntax.line);
    }

    try {
        auto db = Database::open(ConnectionInfo::fromArguments(line.given(QStringLiteral("database"))));
        const std::optional<UserRow> row = findUserByName(*db, rest.first());
        if (!row) {
            say(stderr, QStringLiteral("Нет пользователя с именем %1.").arg(rest.first()));
            return 1;
        }
        if (!place && !clearance) {
            say(stdout, QStringLiteral("Пользователь %1: %2.").arg(row->name, describe(*db, row->code)));
            return 0;
        }
        data::Transaction tx(*db);
        // Only taking work place 1 away needs the question: --work-place 1 or --clearance alone
        // passes. It is asked inside the transaction that makes the change, and a refusal returns
        // without commit().
        if (place && *place != data::AdministratorsWorkPlace && data::LastAdministrator(*db, row->code)) {
            say(stderr,
                QStringLiteral("Допуск 1 только у пользователя %1: без него никто не сможет управлять "
                               "пользователями. Сначала дайте допуск 1 другому пользователю.")
                    .arg(row->name));
            return 1;
        }
        // Assignments and values grow in step, since the question marks are filled by position.
        // With both options the text has two assignments and the values are place, clearance,
        // code.
        QStringList sets;
        QVariantList values;
        if (place) {
            sets << db->quote(QStringLiteral("Допуск")) + QStringLiteral(" = ?");
            values << *place;
        }
        if (clearance) {
            sets << db->quote(QStringLiteral("Секретность")) + QStringLiteral(" = ?");
            values << *clearance;
        }
        // The code comes last because its question mark stands in the WHERE clause, after those of
        // SET.
        values << row->code;
        // On a register of server accounts the row's change moves the account in or out of the
        // administrators' role by itself.
        db->exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                     .arg(db->quote(QStringLiteral("Пользователи")), sets.join(QStringLiteral(", ")),
                          db->quote(QStringLiteral("Код"))),
                 values);
        tx.commit();
        say(stdout, QStringLiteral("Пользователь %1: %2.").arg(row->name, describe(*db, row->code)));
    } catch (const DbError &e) {
        say(stderr, e.text());
        say(stderr, QStringLiteral("Ничего не изменено."));
        return 1;
    }
    return 0;
}

} // namespace nortap::admin

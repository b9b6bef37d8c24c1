/*
 * Holds what the commands share between their command line and a register: descriptions of common
 * options, checks for options given an empty value, and two ways to reach a register.
 * newRegisterTarget serves a register still to be made and returns its failures as text, while
 * openRegister serves an existing one and lets DbError through to the caller.
 */
#include "Arguments.h"

#include "Terminal.h"
#include "data/Error.h"
#include "data/FileAccess.h"

namespace nortap::admin {

OptionSpec databaseOption() {
    return {
        QStringLiteral("database"), QStringLiteral("ФАЙЛ|АДРЕС"),
        QStringLiteral("база данных: файл SQLite или адрес postgresql://[пользователь@]сервер[:порт]/база "
                       "(иначе NORTAP_DATABASE, иначе Main.mdb в текущей папке)"),
        QStringLiteral("После --database нужен путь или адрес базы данных.")};
}

OptionSpec groupOption() {
    return {QStringLiteral("group"), QStringLiteral("ГРУППА"),
            QStringLiteral("файл SQLite доступен для чтения и записи членам группы"),
            QStringLiteral("После --group нужно имя группы.")};
}

QString emptyDatabaseFault(const CommandLine &line) {
    // value() alone would not do, because an absent option is no fault; only one given with an
    // empty value is.
    if (line.isSet(QStringLiteral("database")) && line.value(QStringLiteral("database")).isEmpty())
        return QStringLiteral("Пустое значение --database: нужен путь или адрес базы данных.");
    return {};
}

QString emptyGroupFault(const CommandLine &line) {
    if (line.isSet(QStringLiteral("group")) && line.value(QStringLiteral("group")).isEmpty())
        return QStringLiteral("После --group нужно имя группы.");
    return {};
}

NewRegister newRegisterTarget(const CommandLine &line, const QString &group) {
    NewRegister r;
    try {
        r.conn = data::ConnectionInfo::fromArguments(line.given(QStringLiteral("database")));
    } catch (const data::DbError &e) {
        r.error = e.text();
        return r;
    }
    // The one failure marked as a usage error: the two options contradict each other. The other
    // failures leave `usage` false, so the caller prints just the reason.
    if (!group.isEmpty() && r.conn.engine != data::Engine::SQLite) {
        r.error = QStringLiteral("--group относится только к файлу SQLite.");
        r.usage = true;
        return r;
    }
    try {
        // Called for an empty group too. Nothing has been created at this point, so a bad group is
        // found early.
        data::checkGroup(group);
    } catch (const data::DbError &e) {
        r.error = e.text();
    }
    return r;
}

QList<OptionSpec> helpOptions() {
    return {{QStringLiteral("help"), {}, QStringLiteral("эта справка")},
            {QStringLiteral("h"), {}, {}, {}, true}};
}

QString commandHelp(const CommandSyntax &syntax) {
    // The syntax line holds Cyrillic text as UTF-8 bytes, hence fromUtf8. The CommandLine is a
    // temporary that parses nothing and only formats the option table.
    return QStringLiteral("Использование: nortap-admin %1\n").arg(QString::fromUtf8(syntax.line)) +
           CommandLine(syntax.options).optionsHelp();
}

std::unique_ptr<data::Database> openRegister(const CommandLine &line, data::ConnectionInfo &conn) {
    // Assigned before the check, so the caller has the address even when null is returned.
    conn = data::ConnectionInfo::fromArguments(line.given(QStringLiteral("database")));
    if (!conn.exists()) {
        say(stderr, QStringLiteral("Не найден файл базы данных %1.").arg(conn.displayName()));
        return nullptr;
    }
    return data::Database::open(conn);
}

} // namespace nortap::admin

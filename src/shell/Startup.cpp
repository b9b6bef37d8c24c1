/*
 * Turns a command line into an open register and a running main window. parseStartOptions reduces
 * the arguments to StartOptions; Main settles which database to use, making, converting or
 * choosing one through dialogs, then takes the copy lock, opens the connection and hands over to
 * StartWork for the login, the main window and the online flag. A step that ends the start returns
 * false, and Main and StartWork then leave through fail, which keeps the exit code and tears
 * everything down in finish. One object can serve several runs, as when the user leaves the
 * demonstration for a register of his own.
 */
#include "Startup.h"

#include "data/Log.h"
#include "data/NewDatabase.h"
#include "data/Upkeep.h"
#include "data/import/Importer.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Session.h"
#include "shell/core/CommandLine.h"
#include "shell/core/OnlineFlag.h"
#include "shell/core/UserSettings.h"
#include "shell/frmLogin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <cstdio>
#include <limits>

namespace nortap {

using data::ConnectionInfo;
using data::Database;
using data::DbError;
using data::Engine;

namespace {
// The program's own options, then those QGuiApplication and QApplication take out of the command
// line themselves later (one dash or two), passed over here.
CommandLine startLine() {
    // The second field names the value an option takes; where it is empty the option is a plain
    // switch. The same table feeds both the parser and the help text.
    QList<OptionSpec> o = {
        {QStringLiteral("database"), QStringLiteral("ФАЙЛ|АДРЕС"),
         QStringLiteral("база данных (иначе NORTAP_DATABASE, иначе Main.mdb в текущей папке)"),
         QStringLiteral("После --database нужен файл или адрес базы данных.")},
        {QStringLiteral("demo"), {}, QStringLiteral("демонстрационная база во временной папке")},
        {QStringLiteral("help"), {}, QStringLiteral("эта справка")},
        {QStringLiteral("version"), {}, QStringLiteral("версия программы")},
        {QStringLiteral("h"), {}, {}, {}, true},
    };
    // These take a value, which has to be consumed along with the option: in "-style fusion" the
    // word fusion would otherwise be left as a positional argument, and parseStartOptions refuses
    // those.
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                             "qwindowicon", "qwindowtitle", "display", "geometry", "title", "name", "style",
                             "stylesheet", "session", "qmljsdebugger"})
        o.append({QString::fromLatin1(name), QStringLiteral("VALUE"), {}, {}, true});
    // Switches without a value: the argument after one of these is read on its own.
    for (const char *name : {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"})
        o.append({QString::fromLatin1(name), {}, {}, {}, true});
    return CommandLine(o);
}
} // namespace

// Only the first line is written by hand. The rest comes from the table in startLine, so the help
// cannot drift from what the parser accepts.
QString usageText() {
    return QStringLiteral(
               "Использование: nortap [--database ФАЙЛ|postgresql://[пользователь@]сервер[:порт]/база] "
               "[--demo]\n") +
           startLine().optionsHelp();
}

QString versionText() {
    return QStringLiteral("nortap %1\n").arg(QStringLiteral(NORTAP_VERSION));
}

// The checks run from the strongest to the weakest: help, version, a parse error, stray arguments,
// the clash of --demo with --database, and last the database address itself. The first that
// applies decides the result.
std::optional<StartOptions> parseStartOptions(const QStringList &args, QString *error) {
    StartOptions o;
    CommandLine line = startLine();
    const bool parsed = line.parse(args);
    // Looked at before the parse result, so that a line asking for help gets it even when the
    // parser has also reported an error.
    if (line.isSet(QStringLiteral("help")) || line.isSet(QStringLiteral("h"))) {
        o.help = true;
        return o;
    }
    if (line.isSet(QStringLiteral("version"))) {
        o.version = true;
        return o;
    }
    // Stores the reason, when the caller wants one, and gives back the empty result, so each
    // refusal below is a single return.
    auto refuse = [&](const QString &why) -> std::optional<StartOptions> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (!parsed) return refuse(line.error());
    // No bare arguments are taken: "nortap Main.mdb" is refused, and the file has to follow
    // --database.
    if (!line.positional().isEmpty())
        return refuse(QStringLiteral("Неизвестный параметр: %1").arg(line.positional().first()));
    o.demo = line.isSet(QStringLiteral("demo"));
    const QStringList databaseArgs = line.given(QStringLiteral("database"));
    // An empty NORTAP_DATABASE counts as not set, so it does not suppress the choice offered on a
    // first start.
    o.named = !databaseArgs.isEmpty() || !qEnvironmentVariable("NORTAP_DATABASE").isEmpty();
    // Only the option clashes with --demo. NORTAP_DATABASE may stay set in the environment,
    // because prepareDemo replaces the connection anyway.
    if (o.demo && !databaseArgs.isEmpty())
        return refuse(QStringLiteral("--demo создает свою базу данных: --database с ним не указывают."));
    try {
        o.conn = ConnectionInfo::fromArguments(databaseArgs);
    } catch (const DbError &e) {
        return refuse(e.text());
    }
    return o;
}

// For a file the folder is dropped: /srv/register/Main.mdb is called Main.mdb in messages.
QString databaseName(const ConnectionInfo &conn) {
    return conn.engine == Engine::SQLite ? QFileInfo(conn.path).fileName() : conn.displayName();
}

Startup::~Startup() {
    finish();
}

// The order is fixed by who uses what: the window works on the database, the lock may live on the
// connection in start_, and the current-database pointer must be cleared while db_ still exists.
// Each step does nothing harmful on empty members, so fail may call this at any stage and the
// destructor may call it again. The demo folder is left alone; it goes later, once the database in
// it is closed.
void Startup::finish() {
    main_.reset();
    lock_.release();
    // Cleared only if it is this run's database; a current database set by someone else stays.
    if (Database::current() == db_.get()) Database::setCurrent(nullptr);
    db_.reset();
    start_.reset();
}

namespace {
// Twelve characters from the system's random source. The alphabet leaves out l, o, I, O, 0 and 1,
// which are easily confused when the password is copied by eye.
QString randomPassword() {
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString s;
    auto *rng = QRandomGenerator::system();
    // The alphabet has 56 characters, and sizeof counts the closing zero as a 57th. bounded
    // excludes its upper limit, so the index runs from 0 to 55 and never reaches that zero.
    for (int i = 0; i < 12; ++i)
        s += QLatin1Char(alphabet[rng->bounded(int(sizeof alphabet - 1))]);
    return s;
}
} // namespace

// Makes the folder, points the settings at it, creates the database and prints the login data. On
// success o.conn names the new file and demoPassword_ holds the password for firstStartChoice to
// show. The folder lives as long as demoDir_, and its destruction deletes the database with it.
bool Startup::prepareDemo(StartOptions &o) {
    demoDir_ = std::make_unique<QTemporaryDir>();
    if (!demoDir_->isValid()) {
        dialogs().message(QStringLiteral("Не удается создать временную папку для демонстрационной базы."), {},
                          Icon::Critical);
        return false;
    }
    o.conn = ConnectionInfo::parse(demoDir_->filePath(QStringLiteral("Main.mdb")));
    // The demo keeps its settings in its own folder: the user's own stay untouched.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, demoDir_->path());
    // Both formats are redirected, and before the first SaveSetting below: setPath does not affect
    // QSettings objects that already exist.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, demoDir_->path());
    const QString password = randomPassword();
    demoPassword_ = password;
    try {
        data::NewDatabaseOptions n;
        n.adminName = QStringLiteral("admin");
        n.adminPassword = password;
        n.demoPoints = o.demoPoints;
        data::createDatabase(o.conn, n);
    } catch (const DbError &e) {
        dialogs().message(e.text(), {}, Icon::Critical);
        return false;
    }
    // Stored in the demo's own settings, as the name of the one account just created.
    SaveSetting(SectionUser, QStringLiteral("SysName"), QStringLiteral("admin"));
    // The password last, where the eye falls when the login window opens.
    std::fprintf(stdout,
                 "Демонстрационная база данных: %s\n"
                 "База удаляется при выходе из программы.\n"
                 "Имя: admin\n"
                 "Пароль: %s\n",
                 QFile::encodeName(o.conn.path).constData(), password.toUtf8().constData());
    // Output to a pipe or a file is buffered; without the flush the password could stay unseen
    // until the program ends.
    std::fflush(stdout);
    return true;
}

// Loops until the user settles on something: a cancelled file dialog, an empty address or an
// unreadable one leads back to the question. On true, o.conn names the database to go on with, and
// its engine may have changed from a file to a server, so the caller has to test it afresh.
bool Startup::firstStartChoice(StartOptions &o) {
    for (;;) {
        const int chosen = dialogs().choose(
            QStringLiteral("В папке %1 нет базы данных Нортапа (Main.mdb).\n"
                           "Открыть другую базу данных, создать новую в этой папке или посмотреть программу "
                           "на демонстрационной базе?")
                .arg(QDir::toNativeSeparators(QFileInfo(o.conn.path).absolutePath())),
            QStringLiteral("Первый запуск"),
            {QStringLiteral("&Открыть файл ..."), QStringLiteral("&Сервер ..."),
             QStringLiteral("Со&здать новую"), QStringLiteral("&Демонстрационная"),
             QStringLiteral("&Выход")});
        qCDebug(log::shell) << "first start without a register, choice" << chosen;
        switch (chosen) {
        case 0: {
            const QString path = dialogs().openFile(
                QStringLiteral("Открыть базу данных"), QDir::homePath(),
                QStringLiteral("Базы данных (*.mdb *.db *.sqlite)|*.mdb;*.db;*.sqlite|Все файлы (*)|*"));
            // Inside the switch, continue belongs to the for loop and shows the choice again.
            if (path.isEmpty()) continue;
            o.conn = ConnectionInfo::parse(path);
            return true;
        }
        case 1: {
            const auto typed = dialogs().input(
                QStringLiteral(
                    "Адрес базы данных на сервере, postgresql://[пользователь@]сервер[:порт]/база\n"
                    "(пароль берется из PGPASSWORD или ~/.pgpass):"),
                QStringLiteral("Открыть базу данных на сервере"), QStringLiteral("postgresql://"));
            // Both a cancel (no value) and a blank line return to the choice.
            if (!typed || typed->trimmed().isEmpty()) continue;
            try {
                o.conn = ConnectionInfo::parse(typed->trimmed());
            } catch (const DbError &e) {
                dialogs().message(e.text(), {}, Icon::Critical);
                continue;
            }
            return true;
        }
        case 2:
            // The user has just chosen to create, so the question whether to do so is skipped.
            return offerCreate(o.conn, false);
        case 3:
            o.demo = true;
            if (!prepareDemo(o)) {
                // prepareDemo has already shown the reason; here only the exit code is left to
                // set, for Main to pass on to fail.
                exitCode_ = 1;
                return false;
            }
            // Started from the desktop menu, nobody reads the terminal.
            dialogs().message(
                QStringLiteral("Демонстрационная база данных создана; она удаляется при выходе из "
                               "программы.\nИмя: admin\nПароль: %1")
                    .arg(demoPassword_),
                QStringLiteral("Демонстрационная база"), Icon::Information);
            return true;
        // Reached by the exit button, index 4, and by -1 when the box is closed without an answer.
        default:
            return false;
        }
    }
}

// Asks for everything first and creates last, so a cancel at any question leaves no half-made
// database behind. False with exitCode_ untouched means declined; a failed creation sets it to 1.
bool Startup::offerCreate(const ConnectionInfo &conn, bool ask) {
    const QString caption = QStringLiteral("Новая база данных");
    if (ask &&
        !dialogs().ask(
            QStringLiteral("База данных %1 не найдена.\nСоздать новую базу данных?").arg(conn.displayName())))
        return false;
    QString name;
    for (;;) {
        const auto typed = dialogs().input(QStringLiteral("Имя первого администратора:"), caption);
        if (!typed) return false;
        // Trimmed before the test, so a name made of blanks alone is asked for again.
        name = trimBlanks(*typed);
        if (!name.isEmpty()) break;
        dialogs().message(QStringLiteral("Имя администратора не может быть пустым."), caption);
    }
    QString password;
    for (;;) {
        const auto first = dialogs().password(QStringLiteral("Пароль администратора %1:").arg(name), caption);
        if (!first) return false;
        const auto second = dialogs().password(QStringLiteral("Повторите пароль:"), caption);
        if (!second) return false;
        // Compared and kept exactly as typed, without trimming, unlike the name above.
        if (*first == *second) {
            password = *first;
            break;
        }
        dialogs().message(QStringLiteral("Пароли не совпадают. Введите пароль еще раз."), caption);
    }
    try {
        data::NewDatabaseOptions n;
        n.adminName = name;
        n.adminPassword = password;
        data::createDatabase(conn, n);
    } catch (const DbError &e) {
        dialogs().message(e.text(), {}, Icon::Critical);
        exitCode_ = 1;
        return false;
    }
    return true;
}

// True means the start may go on with conn.path: either the file was no Access database, or a new
// database now stands under the same name. False means declined, cancelled or failed, and only a
// failure sets exitCode_.
bool Startup::offerConversion(const ConnectionInfo &conn) {
    namespace imp = data::import;
    if (!imp::isAccessFile(conn.path)) return true;
    const QString name = QFileInfo(conn.path).fileName();
    if (!dialogs().ask(
            QStringLiteral("Файл %1 является базой данных Microsoft Access прежней версии программы.\n"
                           "Программа работает с базой данных другого формата. Преобразовать ее?\n"
                           "Данные будут перенесены в новую базу данных %1, а файл Access останется "
                           "рядом под новым именем без изменений.")
                .arg(name)))
        return false;
    // The range 0 to 0 shows a busy indicator until the first report brings a total.
    QProgressDialog progress(QStringLiteral("Преобразование базы данных %1").arg(name),
                             QStringLiteral("Отмена"), 0, 0);
    progress.setObjectName(QStringLiteral("dlgConversion"));
    progress.setWindowTitle(applicationTitle());
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    // The bar fills once for each table. With the automatic close and reset left on, the window
    // would vanish when the first table reached its maximum.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.show();
    imp::ImportReport report;
    try {
        report = imp::convertInPlace(conn.path, [&](const QString &table, qint64 done, qint64 total) {
            progress.setLabelText(QStringLiteral("Таблица «%1»: %2 из %3").arg(table).arg(done).arg(total));
            // The bar counts in int while the rows are counted in 64 bits. A total of 3000000000
            // is cut to 2147483647, and the value is limited to the same maximum, so neither wraps
            // to a negative number.
            const int max = int(std::min<qint64>(total, std::numeric_limits<int>::max()));
            if (progress.maximum() != max) progress.setMaximum(max);
            progress.setValue(int(std::min<qint64>(done, max)));
            // The conversion runs in this thread, so the window repaints and the cancel button
            // works only if events are handled here. The return value then carries a cancel back
            // to the converter.
            QCoreApplication::processEvents();
            return !progress.wasCanceled();
        });
    } catch (const imp::ImportCancelled &) {
        progress.close();
        dialogs().message(
            QStringLiteral("Преобразование прервано. Файл %1 остался без изменений.").arg(name));
        return false;
    } catch (const imp::ImportError &e) {
        progress.close();
        dialogs().message(e.text(), {}, Icon::Critical);
        exitCode_ = 1;
        return false;
    }
    progress.close();
    dialogs().message(QStringLiteral("База данных преобразована: перенесено строк: %1.\n"
                                     "Файл Access сохранен под именем %2.")
                          .arg(report.rowsWritten())
                          .arg(QFileInfo(report.accessCopy).fileName()));
    return true;
}

bool Startup::Main(const StartOptions &options) {
    // A working copy: the first-start choice and prepareDemo change the connection and the demo
    // flag, while the caller's options stay as given.
    StartOptions o = options;
    if (demoDir_ && !o.demo) {
        // Leaving the demonstration for a register of the user's: his own settings again.
        const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, own);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, own);
        // Deletes the demo folder, which is why the earlier run must have closed its database by
        // now.
        demoDir_.reset();
    }
    if (o.demo && !prepareDemo(o)) return fail(1);
    // Declining ends with 0, a failure with 1 (set by the offer).
    if (!o.demo && !o.named && o.conn.engine == Engine::SQLite && !o.conn.exists()) {
        if (!firstStartChoice(o)) return fail(exitCode_);
    }
    // Taken after the choice above, which may have replaced both the path and the engine.
    const ConnectionInfo &conn = o.conn;
    if (conn.engine == Engine::SQLite) {
        if (!conn.exists()) {
            if (!offerCreate(conn)) return fail(exitCode_);
        } else if (!offerConversion(conn)) {
            return fail(exitCode_);
        }
        // Told before anything is written beside the file (its lock file) and before the login, whose
        // first statement would otherwise fail on a missing table or a file that cannot be written.
        QString fault = data::sqliteRegisterFault(conn.path);
        // Tested only if the first check found nothing, so that a single message is shown.
        if (fault.isEmpty()) fault = data::sqliteWriteFault(conn.path);
        if (!fault.isEmpty()) {
            dialogs().message(fault, {}, Icon::Critical);
            return fail(1);
        }
    }
    // Asked before this copy opens the database, with its own lock already taken so that a copy
    // starting at the same instant is seen; a lock file that cannot be made leaves the plain question.
    // Without it, this copy would go unseen by the others and take their flags for stale ones.
    if (conn.engine == Engine::SQLite) {
        if (!lock_.acquire(conn)) {
            dialogs().message(
                QStringLiteral("Не удается открыть файл блокировки %1: %2.\nБез него работа с базой данных "
                               "невозможна: проверьте права на папку базы данных.")
                    .arg(QDir::toNativeSeparators(conn.lockFilePath()), lock_.error()),
                {}, Icon::Critical);
            return fail(1);
        }
        session().LockFilePresent = lock_.othersHold();
    }
    try {
        // For a server the lock is taken through the open connection, so the order is the reverse
        // of the one for a file: open, check the tables, then lock.
        db_ = Database::open(conn);
        if (conn.engine != Engine::SQLite) {
            // Either table is enough to accept the database; it is refused only when both are
            // absent. The exception goes to the handler just below, which shows it like a failed
            // opening.
            if (!db_->hasTable(QStringLiteral("Пользователи")) &&
                !db_->hasTable(QStringLiteral("Точки геодезические")))
                throw DbError(data::err::CannotOpen, QStringLiteral("База данных %1 не является базой данных "
                                                                    "Нортапа: в ней нет таблиц реестра.")
                                                         .arg(conn.displayName()));
            lock_.acquire(*db_);
            session().LockFilePresent = lock_.othersHold();
        }
    } catch (const DbError &e) {
        dialogs().message(e.text(), {}, Icon::Critical);
        return fail(1);
    }
    // Comes before the login, while no window works on the database yet. It returns nothing,
    // because neither a refusal nor a failed upgrade stops the start.
    offerUpkeep();
    Database::setCurrent(db_.get());
    qCDebug(log::shell).noquote() << "opened" << conn.displayName()
                                  << "another copy has it open:" << session().LockFilePresent;
    return StartWork();
}

// A register made or last upgraded by an older version works as it is, only slower; the copy that
// may upgrade it offers to, the others say who can and how.
void Startup::offerUpkeep() {
    try {
        if (!data::upkeepNeeded(*db_)) return;
        const QString advice = data::upkeepAdvice(db_->conn());
        // A copy without the right to upgrade shows the advice alone and goes on with the register
        // as it is.
        if (!data::mayUpkeep(*db_)) {
            dialogs().message(advice);
            return;
        }
        if (!dialogs().ask(advice +
                               QStringLiteral("\n\nОбновить базу данных сейчас? На большой базе это может "
                                              "занять несколько минут."),
                           {}, true))
            return;
        QProgressDialog progress(QStringLiteral("Обновление базы данных"), QStringLiteral("Отмена"), 0, 0);
        progress.setObjectName(QStringLiteral("dlgUpkeep"));
        progress.setWindowTitle(applicationTitle());
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setMinimumDuration(0);
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        progress.show();
        // A step runs in one transaction: a cancel takes effect before the next one.
        const bool done = data::upgrade(*db_, [&](int step, int total, const QString &title) {
            // Steps count from 0 and are shown from 1: step 0 of 3 reads "Шаг 1 из 3". A report
            // with an empty title moves the bar but leaves the last label standing.
            progress.setMaximum(total);
            progress.setValue(step);
            if (!title.isEmpty())
                progress.setLabelText(QStringLiteral("Шаг %1 из %2: %3").arg(step + 1).arg(total).arg(title));
            QCoreApplication::processEvents();
            return !progress.wasCanceled();
        });
        progress.close();
        if (!done)
            dialogs().message(QStringLiteral("Обновление прервано; выполненные шаги сохранены. Его можно "
                                             "продолжить позже командой:\n%1")
                                  .arg(data::upgradeCommand(db_->conn())));
    } catch (const DbError &e) {
        // A warning only: the register stays open and the login follows.
        dialogs().message(e.text(), {}, Icon::Warning);
    }
}

// Needs db_ open and the copy lock dealt with, as Main leaves them. The online check comes after
// the login, because only then is the user's code known.
bool Startup::StartWork() {
    {
        // The inner block destroys the login window before the main window is built.
        frmLogin login(*db_);
        if (login.exec() != QDialog::Accepted) return fail(0);
        if (std::unique_ptr<Database> own = login.takeUserDatabase()) {
            // The first connection is kept, not closed, since it holds this copy's lock. From here
            // on db_ is the user's own connection, and the current database must follow it before
            // the main window is made.
            start_ = std::move(db_);
            db_ = std::move(own);
            Database::setCurrent(db_.get());
        }
    }
    main_ = std::make_unique<frmMain>(*db_);
    // The request is only noted here; takeNext hands it over once this run has ended.
    main_->onOpenDatabase = [this](const ConnectionInfo &c) { next_ = c; };
    main_->Form_Load();
    main_->show();

    const qint64 code = session().CurrentUserCode.toLongLong();
    std::optional<QString> refusal;
    try {
        // The user's mark in the lock comes before the flag is claimed, so that another copy
        // asking about this user can already see it. A failure is thrown to share the path of the
        // other refusals.
        if (!lock_.acquireUser(code))
            throw DbError(data::err::Other,
                          QStringLiteral("Не удается заблокировать запись пользователя в файле блокировки."));
        // An empty result means the user may work; otherwise it holds the text to show. The
        // callback lets the check ask whether another copy holds a given user.
        refusal = claimOnlineFlag(*db_, code, session().LockFilePresent, databaseName(db_->conn()),
                                  [this](qint64 user) { return lock_.userHeldElsewhere(user); });
    } catch (const DbError &e) {
        refusal = e.text();
    }
    if (refusal) {
        qCDebug(log::shell).noquote() << "refused after the login:" << *refusal;
        dialogs().message(*refusal, {}, Icon::Critical);
        // Has to come before fail, whose finish destroys the main window.
        main_->endWithoutShutdown();
        return fail(1);
    }
    // A throwaway demonstration is not worth coming back to.
    if (!demoDir_) RememberDatabase(RecentName(db_->conn()));
    return true;
}

} // namespace nortap

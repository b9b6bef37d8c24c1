// Start-up: the command line, the first start that makes a database, the demo, a database that
// cannot be opened, and the login's way out.
#include "data/Passwords.h"
#include "data/Upkeep.h"
#include "data/import/Importer.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Session.h"
#include "shell/MainWindow.h"
#include "shell/Startup.h"
#include "shell/core/UserSettings.h"
#include "support/LoginDriver.h"
#include "support/RegisterFixture.h"
#include "support/TempSettings.h"
#include "support/TestDb.h"

#include <QMdiArea>
#include <QProgressDialog>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

using namespace nortap;

namespace {
// Runs f with the standard output going into a file; returns what was written.
template <class F> QString captureStdout(F f) {
    QTemporaryFile out;
    out.open();
    std::fflush(stdout);
    const int saved = ::dup(1);
    ::dup2(out.handle(), 1);
    f();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    out.seek(0);
    return QString::fromUtf8(out.readAll());
}
QByteArray contents(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Presses "Отмена" of the conversion's progress dialog as soon as it shows.
void cancelConversionWhenShown() {
    auto *poll = new QTimer;
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, [poll] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<QProgressDialog *>(w); p && p->isVisible()) {
                poll->stop();
                poll->deleteLater();
                p->cancel();
                return;
            }
    });
    poll->start();
}
} // namespace

class StartupTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempSettings> settings_;
    ScriptedDialogs dialogs_;
    QTemporaryDir dir_;

    // As "--database path" names it.
    StartOptions at(const QString &path) {
        StartOptions o;
        o.conn = data::ConnectionInfo::parse(path);
        o.named = true;
        return o;
    }

  private slots:
    void init() {
        settings_ = std::make_unique<test::TempSettings>();
        dialogs_ = ScriptedDialogs();
        setDialogs(&dialogs_);
        session() = Session{};
    }
    void cleanup() {
        setDialogs(nullptr);
        settings_.reset();
    }

    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("env");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("path"); // relative to the current folder
        QTest::addColumn<bool>("demo");
        QTest::newRow("nothing: Main.mdb here") << QStringList{} << "" << true << "Main.mdb" << false;
        QTest::newRow("--database") << QStringList{"--database", "other.db"} << "" << true << "other.db"
                                    << false;
        QTest::newRow("--database=") << QStringList{"--database=x.db"} << "" << true << "x.db" << false;
        QTest::newRow("environment") << QStringList{} << "env.db" << true << "env.db" << false;
        QTest::newRow("argument before environment")
            << QStringList{"--database", "arg.db"} << "env.db" << true << "arg.db" << false;
        QTest::newRow("demo") << QStringList{"--demo"} << "" << true << "Main.mdb" << true;
        QTest::newRow("demo with a database")
            << QStringList{"--demo", "--database", "x.db"} << "" << false << "" << false;
        QTest::newRow("--database without a value")
            << QStringList{"--database"} << "" << false << "" << false;
        QTest::newRow("unknown option") << QStringList{"--fast"} << "" << false << "" << false;
        QTest::newRow("the toolkit's options are left to it")
            << QStringList{"-platform", "offscreen", "--demo", "--style=Fusion", "-reverse"} << "" << true
            << "Main.mdb" << true;
        QTest::newRow("password in the address")
            << QStringList{"--database", "postgresql://u:secret@host/db"} << "" << false << "" << false;
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(QString, env);
        QFETCH(bool, ok);
        QFETCH(QString, path);
        QFETCH(bool, demo);
        if (env.isEmpty())
            qunsetenv("NORTAP_DATABASE");
        else
            qputenv("NORTAP_DATABASE", env.toUtf8());
        QString error;
        const auto o = parseStartOptions(args, &error);
        qunsetenv("NORTAP_DATABASE");
        QCOMPARE(bool(o), ok);
        if (!ok) {
            QVERIFY(!error.isEmpty());
            QVERIFY(!error.contains(QStringLiteral("secret")));
            return;
        }
        QCOMPARE(o->demo, demo);
        QCOMPARE(o->conn.path, QDir::current().absoluteFilePath(path));
    }

    void firstStartDeclinedWritesNothing_data() {
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QList<std::optional<QString>>>("inputs");
        QTest::newRow("no database wanted") << QList<bool>{false} << QList<std::optional<QString>>{};
        QTest::newRow("name cancelled") << QList<bool>{true} << QList<std::optional<QString>>{std::nullopt};
        QTest::newRow("password cancelled")
            << QList<bool>{true} << QList<std::optional<QString>>{QStringLiteral("Админ"), std::nullopt};
        QTest::newRow("repetition cancelled")
            << QList<bool>{true}
            << QList<std::optional<QString>>{QStringLiteral("Админ"), QStringLiteral("p"), std::nullopt};
    }
    void firstStartDeclinedWritesNothing() {
        QFETCH(QList<bool>, answers);
        QFETCH(QList<std::optional<QString>>, inputs);
        const QString path = dir_.filePath(QStringLiteral("declined.mdb"));
        dialogs_.answers = answers;
        dialogs_.inputs = inputs;
        Startup s;
        QVERIFY(!s.Main(at(path)));
        QCOMPARE(s.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(dir_.filePath(QStringLiteral("declined.ldb"))));
        QVERIFY(!QFileInfo::exists(settings_->file()));
        QCOMPARE(dialogs_.shown.first().kind, DialogRecord::Question);
        QVERIFY(dialogs_.shown.first().text.contains(QStringLiteral("declined.mdb")));
    }

    void firstStartMakesTheDatabaseAndGoesOnToTheLogin() {
        const QString path = dir_.filePath(QStringLiteral("new.mdb"));
        dialogs_.answers = {true};
        // an empty name and a mistyped repetition are asked again
        dialogs_.inputs = {QStringLiteral("   "),    QStringLiteral(" Главный "), QStringLiteral("первый"),
                           QStringLiteral("другой"), QStringLiteral("секрет"),    QStringLiteral("секрет")};
        test::answerNextLogin(QStringLiteral("главный"), QStringLiteral("секрет"));
        Startup s;
        QVERIFY(s.Main(at(path)));
        QVERIFY(QFileInfo::exists(path));
        QStringList texts = dialogs_.texts();
        QCOMPARE(texts.size(), 9);
        QCOMPARE(texts[2], QStringLiteral("Имя администратора не может быть пустым."));
        QCOMPARE(texts[6], QStringLiteral("Пароли не совпадают. Введите пароль еще раз."));
        data::Database &db = *s.database();
        QSqlQuery q = db.exec(QStringLiteral(
            "SELECT \"Код\", \"Имя\", \"Допуск\", \"Пароль\", \"Работает\" FROM \"Пользователи\""));
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toString(), QStringLiteral("Главный"));
        QCOMPARE(q.value(2).toInt(), 1);
        QVERIFY(isHashRecord(q.value(3).toString()));
        QVERIFY(q.value(4).toBool()); // this run's online flag
        QVERIFY(!q.next());
        QVERIFY(s.mainWindow()->isVisible());
        QCOMPARE(session().CurrentUserName, QStringLiteral("главный"));
        s.mainWindow()->close();
        QVERIFY(!db.scalar(QStringLiteral("SELECT \"Работает\" FROM \"Пользователи\"")).toBool());
    }

    // A start in a folder without its Main.mdb, nothing named: another register, a new one here, or
    // the demonstration; leaving writes nothing.
    void firstStartInAFolderWithoutARegister_data() {
        QTest::addColumn<QList<int>>("choices");
        QTest::addColumn<QStringList>("files"); // %R: an existing register
        QTest::addColumn<QList<std::optional<QString>>>("inputs");
        QTest::addColumn<QString>("opened"); // Main, Register, Demo; empty: the run ended
        using Inputs = QList<std::optional<QString>>;
        QTest::newRow("left") << QList<int>{4} << QStringList{} << Inputs{} << "";
        QTest::newRow("closed") << QList<int>{-1} << QStringList{} << Inputs{} << "";
        QTest::newRow("a file") << QList<int>{0} << QStringList{"%R"} << Inputs{} << "Register";
        QTest::newRow("no file chosen, then left") << QList<int>{0, 4} << QStringList{""} << Inputs{} << "";
        QTest::newRow("no address typed, then a file")
            << QList<int>{1, 0} << QStringList{"%R"} << Inputs{std::nullopt} << "Register";
        QTest::newRow("a new one here")
            << QList<int>{2} << QStringList{}
            << Inputs{QStringLiteral("Главный"), QStringLiteral("секрет"), QStringLiteral("секрет")}
            << "Main";
        QTest::newRow("the demonstration") << QList<int>{3} << QStringList{} << Inputs{} << "Demo";
    }
    void firstStartInAFolderWithoutARegister() {
        QFETCH(QList<int>, choices);
        QFETCH(QStringList, files);
        QFETCH(QList<std::optional<QString>>, inputs);
        QFETCH(QString, opened);
        QTemporaryDir folder;
        test::TestDb other;
        const QString registerPath = other.conn().path;
        other.close();
        dialogs_.choices = choices;
        dialogs_.files = files.replaceInStrings(QStringLiteral("%R"), registerPath);
        dialogs_.inputs = inputs;
        StartOptions o;
        o.conn = data::ConnectionInfo::parse(folder.filePath(QStringLiteral("Main.mdb")));
        if (opened == QLatin1String("Register"))
            test::answerNextLogin(QStringLiteral("admin"), QStringLiteral("admin"));
        else if (opened == QLatin1String("Main"))
            test::answerNextLogin(QStringLiteral("Главный"), QStringLiteral("секрет"));
        else if (!opened.isEmpty()) // the demonstration's login is left at once
            test::answerNextLogin(QString(), QString(), true);
        Startup s;
        bool started = false;
        const QString printed = captureStdout([&] { started = s.Main(o); });
        QCOMPARE(printed.contains(QStringLiteral("Демонстрационная база данных:")),
                 opened == QLatin1String("Demo"));
        if (opened == QLatin1String("Demo")) {
            // the password where a user started from the desktop menu sees it too
            const QString password = printed.section(QStringLiteral("Пароль: "), 1).trimmed();
            QVERIFY(!password.isEmpty());
            QCOMPARE(dialogs_.shown.size(), 2);
            QVERIFY(dialogs_.shown[1].text.endsWith(QStringLiteral("Имя: admin\nПароль: ") + password));
        }
        QCOMPARE(dialogs_.shown.first().kind, DialogRecord::Choice);
        QVERIFY(dialogs_.shown.first().text.contains(QDir::toNativeSeparators(folder.path())));
        QCOMPARE(s.exitCode(), 0);
        if (opened.isEmpty() || opened == QLatin1String("Demo")) {
            QVERIFY(!started);
            QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
            return;
        }
        QVERIFY(started);
        QCOMPARE(QFileInfo(s.database()->conn().path).fileName(),
                 QFileInfo(opened == QLatin1String("Main") ? o.conn.path : registerPath).fileName());
        QCOMPARE(RecentDatabases(), QStringList{RecentName(s.database()->conn())});
        s.mainWindow()->close();
    }

    // "Открыть базу данных ...": refused with the reason where the register cannot be worked in
    // (the run goes on); otherwise the run ends as by "Выход", starts again on the other one, and
    // that one heads the recent list.
    void anotherRegisterFromTheMenu_data() { test::addEngineRows<data::Engine>(); }
    void anotherRegisterFromTheMenu() {
        QFETCH(data::Engine, engine);
        test::TestDb first;
        const data::ConnectionInfo a = first.conn();
        first.close();
        test::TestDb second(engine);
        const data::ConnectionInfo b = second.conn();
        if (engine == data::Engine::SQLite) second.close();
        QFile notARegister(dir_.filePath(QStringLiteral("text.mdb")));
        QVERIFY(notARegister.open(QIODevice::WriteOnly));
        notARegister.write("просто текст\n");
        notARegister.close();

        test::answerNextLogin(QStringLiteral("admin"), QStringLiteral("admin"));
        Startup s;
        QVERIFY(s.Main(at(a.path)));
        frmMain *m = s.mainWindow();
        for (const QString &refused : {dir_.filePath(QStringLiteral("нет.mdb")), notARegister.fileName(),
                                       a.path, QStringLiteral("postgresql://nobody@%2Fnowhere:1/none")}) {
            dialogs_.clear();
            QVERIFY2(!m->OpenDatabase(refused), qPrintable(refused));
            QCOMPARE(dialogs_.shown.size(), 1);
            QCOMPARE(dialogs_.shown[0].icon, Icon::Critical);
            QVERIFY(m->isVisible());
            QVERIFY(!s.takeNext());
        }
        const qint64 user = session().CurrentUserCode.toLongLong();
        QVERIFY(m->OpenDatabase(RecentName(b)));
        QVERIFY(!m->isVisible());
        const auto next = s.takeNext();
        QVERIFY(next);
        s.finish();
        {
            auto db = data::Database::open(a);
            QVERIFY(!db->scalar(QStringLiteral("SELECT \"Работает\" FROM \"Пользователи\" WHERE \"Код\" = ?"),
                                {user})
                         .toBool()); // the shutdown ran
        }
        StartOptions o;
        o.conn = *next;
        o.named = true;
        test::answerNextLogin(QStringLiteral("admin"), QStringLiteral("admin"));
        QVERIFY(s.Main(o));
        QCOMPARE(RecentName(s.database()->conn()), RecentName(b));
        QCOMPARE(RecentDatabases(), (QStringList{RecentName(b), RecentName(a)}));
        s.mainWindow()->close();
        s.finish();
    }

    void loginCancelledEndsWithNothingWritten() {
        test::TestDb t;
        const QString path = t.conn().path;
        t.close();
        test::answerNextLogin(QString(), QString(), true);
        Startup s;
        QVERIFY(!s.Main(at(path)));
        QCOMPARE(s.exitCode(), 0);
        QVERIFY(!s.mainWindow());
        QVERIFY(!QFileInfo::exists(settings_->file()));
        auto db = data::Database::open(data::ConnectionInfo::parse(path));
        QCOMPARE(
            db->scalar(QStringLiteral("SELECT count(*) FROM \"Пользователи\" WHERE \"Работает\" = ?"), {true})
                .toInt(),
            0);
    }

    void aDatabaseThatCannotBeOpenedEndsWithTheReason() {
        const QString path = dir_.filePath(QStringLiteral("broken.mdb"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        Startup s;
        QVERIFY(!s.Main(at(path)));
        QCOMPARE(s.exitCode(), 1);
        QCOMPARE(dialogs_.shown.size(), 1);
        QCOMPARE(dialogs_.shown[0].icon, Icon::Critical);
        QVERIFY(dialogs_.shown[0].text.contains(QStringLiteral("broken.mdb")));
        QCOMPARE(QFile(path).size(), 4096); // left as it was
    }

    // A file that holds no register is refused in words before the login, left as it was, and
    // nothing is made beside it.
    void aFileThatIsNoRegisterIsRefusedBeforeTheLogin_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty file") << "empty"
                                    << "файл пуст";
        QTest::newRow("text") << "text"
                              << "другого формата";
        QTest::newRow("another program's SQLite database") << "foreign"
                                                           << "нет таблиц пользователей и точек";
        QTest::newRow("a SQLite header over garbage") << "garbage"
                                                      << "поврежден";
    }
    void aFileThatIsNoRegisterIsRefusedBeforeTheLogin() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Чужой.mdb"));
        if (kind == QLatin1String("foreign")) {
            auto db = data::Database::createEmpty(data::ConnectionInfo::parse(path));
            db->execDirect(QStringLiteral("CREATE TABLE \"Склад\" (\"Код\" INTEGER PRIMARY KEY)"));
            db->execDirect(QStringLiteral("CREATE TABLE \"Пользователи\" (\"Код\" INTEGER PRIMARY KEY)"));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (kind == QLatin1String("text")) f.write("Точки;X;Y\n1;2;3\n");
            if (kind == QLatin1String("garbage"))
                f.write(QByteArray("SQLite format 3\0", 16) + QByteArray(8192, 'z'));
        }
        const QByteArray before = contents(path);
        Startup s;
        QVERIFY(!s.Main(at(path)));
        QCOMPARE(s.exitCode(), 1);
        QVERIFY(!s.mainWindow());
        QCOMPARE(dialogs_.shown.size(), 1);
        QCOMPARE(dialogs_.shown[0].icon, Icon::Critical);
        const QString text = dialogs_.shown[0].text;
        QVERIFY2(text.startsWith(QStringLiteral("Файл ") + QDir::toNativeSeparators(path) +
                                 QStringLiteral(" не является базой данных Нортапа: ")),
                 qPrintable(text));
        QVERIFY2(text.contains(reason), qPrintable(text));
        QCOMPARE(contents(path), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("Чужой.mdb")});
    }

    // A register this user cannot write is refused before the login, which would write it.
    void aRegisterThatCannotBeWrittenIsRefused() {
        if (::geteuid() == 0) QSKIP("the superuser writes every file");
        test::TestDb t;
        const QString path = t.conn().path;
        t.close();
        QFile::remove(t.conn().lockFilePath());
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        Startup s;
        QVERIFY(!s.Main(at(path)));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(s.exitCode(), 1);
        QCOMPARE(dialogs_.shown.size(), 1);
        QVERIFY2(dialogs_.shown[0].text.contains(QStringLiteral("доступен только для чтения")),
                 qPrintable(dialogs_.shown[0].text));
        QVERIFY(!QFile::exists(t.conn().lockFilePath()));
    }

    // A lock file that cannot be opened would leave this copy unseen by the others: it says so and
    // does not start.
    void noLockFileEndsWithTheReason() {
        test::TestDb t;
        const QString path = t.conn().path, ldb = t.conn().lockFilePath();
        t.close();
        QFile::remove(ldb);
        QVERIFY(QFile::link(dir_.filePath(QStringLiteral("нет/такой/папки")), ldb));
        Startup s;
        QVERIFY(!s.Main(at(path)));
        QCOMPARE(s.exitCode(), 1);
        QVERIFY(!s.mainWindow());
        QCOMPARE(dialogs_.shown.size(), 1);
        QCOMPARE(dialogs_.shown[0].icon, Icon::Critical);
        QVERIFY2(dialogs_.shown[0].text.contains(QStringLiteral("Main.ldb")),
                 qPrintable(dialogs_.shown[0].text));
    }

    // A register an older version made opens as it is, with nothing done to it: a copy that may
    // upgrade it asks first, one that may not says who can and what to run; either way the login
    // follows.
    void anOlderRegisterIsUpgradedOnlyOnRequest_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("agree");
        QTest::newRow("declined") << false << false;
        QTest::newRow("agreed") << false << true;
        QTest::newRow("read-only copy") << true << false;
    }
    void anOlderRegisterIsUpgradedOnlyOnRequest() {
        QFETCH(bool, readOnly);
        QFETCH(bool, agree);
        test::TestDb t;
        for (const char *sql :
             {"DROP TABLE nt_upkeep", "DROP TRIGGER nt_point_blocks_upd", "DROP TRIGGER nt_point_blocks_ins",
              "DROP TRIGGER nt_point_blocks_del", "DROP TABLE nt_point_blocks"})
            t.db().execDirect(QString::fromUtf8(sql));
        const QString path = t.conn().path;
        t.close();
        const QByteArray was = contents(path);
        if (!readOnly) dialogs_.answers = {agree};
        test::answerNextLogin(QString(), QString(), true);
        StartOptions o = at(path);
        o.conn.readOnly = readOnly;
        Startup s;
        QVERIFY(!s.Main(o));
        QCOMPARE(s.exitCode(), 0);
        QCOMPARE(dialogs_.shown.size(), 1);
        QCOMPARE(dialogs_.shown[0].kind, readOnly ? DialogRecord::Message : DialogRecord::Question);
        QVERIFY2(dialogs_.shown[0].text.contains(QStringLiteral("nortap-admin upgrade --database ") + path),
                 qPrintable(dialogs_.shown[0].text));
        if (!agree) {
            QCOMPARE(contents(path), was);
            return;
        }
        auto db = data::Database::open(data::ConnectionInfo::parse(path));
        QVERIFY(!data::upkeepNeeded(*db));
        QVERIFY(db->orderBlocks(QStringLiteral("Точки геодезические")));
    }

    void anAccessFileIsConvertedOnRequest_data() {
        QTest::addColumn<bool>("agree");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("converted") << true << false;
        QTest::newRow("declined") << false << false;
        QTest::newRow("cancelled") << true << true;
    }
    void anAccessFileIsConvertedOnRequest() {
        QFETCH(bool, agree);
        QFETCH(bool, cancel);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Main.mdb"));
        test::jet::write(path, test::registerFile());
        const QByteArray access = contents(path);
        dialogs_.answers = {agree};
        if (cancel) cancelConversionWhenShown();
        test::answerNextLogin(test::fixture::AdminName, test::fixture::AdminPassword);
        Startup s;
        const bool started = s.Main(at(path));
        QCOMPARE(dialogs_.shown.first().kind, DialogRecord::Question);
        QVERIFY(dialogs_.shown.first().text.contains(QStringLiteral("Microsoft Access")));
        if (!agree || cancel) {
            QVERIFY(!started);
            QCOMPARE(s.exitCode(), 0);
            QCOMPARE(contents(path), access); // untouched, and nothing beside it
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"Main.mdb"});
            if (cancel)
                QCOMPARE(dialogs_.lastText(),
                         QStringLiteral("Преобразование прервано. Файл Main.mdb остался без изменений."));
            else
                QCOMPARE(dialogs_.shown.size(), 1);
            return;
        }
        QVERIFY(started);
        QCOMPARE(dialogs_.shown.size(), 2);
        // the message names the Access file's new name, and the file is there byte for byte
        const QStringList files = QDir(dir.path()).entryList({QStringLiteral("Main.access-*")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY(dialogs_.shown[1].text.contains(files.first()));
        QCOMPARE(contents(dir.filePath(files.first())), access);
        QVERIFY(!data::import::isAccessFile(path));
        // the old user logs in with the old clear-text password, now kept as a hash record
        QCOMPARE(session().CurrentUserName, test::fixture::AdminName);
        const QString stored =
            s.database()
                ->scalar(QStringLiteral("SELECT \"Пароль\" FROM \"Пользователи\" WHERE \"Код\" = ?"),
                         {session().CurrentUserCode.toLongLong()})
                .toString();
        QVERIFY(isHashRecord(stored));
        s.mainWindow()->close();
    }

    void aDamagedAccessFileEndsWithTheReason() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Main.mdb"));
        QByteArray whole = test::jet::build(test::registerFile());
        whole.truncate(whole.size() / 2);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(whole);
        f.close();
        dialogs_.answers = {true};
        Startup s;
        QVERIFY(!s.Main(at(path)));
        QCOMPARE(s.exitCode(), 1);
        QCOMPARE(dialogs_.shown.size(), 2);
        QCOMPARE(dialogs_.shown[1].icon, Icon::Critical);
        QCOMPARE(contents(path), whole);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"Main.mdb"});
    }

    void demoStartsOnAThrowawayDatabase() {
        StartOptions o;
        o.demo = true;
        o.demoPoints = 25;
        QString folder;
        QString printed;
        {
            Startup s;
            bool started = false;
            printed = captureStdout([&] {
                // the login is left at once: what matters here is what was made and printed
                test::answerNextLogin(QString(), QString(), true);
                started = s.Main(o);
            });
            QVERIFY(!started); // the scripted login cancelled: nothing else is needed here
            const QRegularExpression re(QStringLiteral(
                "Демонстрационная база данных: (.*)\\nБаза удаляется при выходе из программы.\\n"
                "Имя: admin\\nПароль: (\\S+)\\n$")); // the password last
            const auto m = re.match(printed);
            QVERIFY2(m.hasMatch(), qPrintable(printed));
            folder = QFileInfo(m.captured(1)).absolutePath();
            QVERIFY(QFileInfo::exists(m.captured(1)));
            auto db = data::Database::open(data::ConnectionInfo::parse(m.captured(1)));
            QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM \"Точки геодезические\"")).toInt(), 25);
            const qint64 admin =
                db->scalar(QStringLiteral("SELECT \"Код\" FROM \"Пользователи\" WHERE \"Имя\" = 'admin'"))
                    .toLongLong();
            QVERIFY(VerifyPassword(*db, admin, m.captured(2)));
            QVERIFY(m.captured(2).size() >= 10);
            // the demo's settings stay in its folder, with the name ready in the login
            QCOMPARE(GetSetting(SectionUser, QStringLiteral("SysName")), QStringLiteral("admin"));
            QVERIFY(!QFileInfo::exists(settings_->file()));
        }
        QVERIFY(!QFileInfo::exists(folder)); // gone with the run
    }
};

QTEST_MAIN(StartupTest)
#include "test_ui_startup.moc"

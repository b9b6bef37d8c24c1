// nortap-admin as a user runs it: a new register from the command line, the password from
// standard input only when asked to, never over an existing database.

#include "data/Database.h"
#include "data/Passwords.h"
#include "data/ServerAccounts.h"
#include "data/Upkeep.h"
#include "support/TestDb.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace nortap;
using namespace nortap::data;

namespace {

// Outcome of one run of the tool. The code stays -1 when the process did not start or did not exit
// normally, so it matches none of the codes 0, 1 and 2 that the tests compare with.
struct Run {
    int code = -1;
    QString out, err;
};

// `database`: the NORTAP_DATABASE the tool sees (none when empty).
Run admin(const QStringList &args, const QByteArray &input, const QString &cwd,
          const QString &database = {}) {
    QProcess p;
    p.setWorkingDirectory(cwd);
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // A NORTAP_DATABASE set in the shell that runs the tests would otherwise reach the tool, and
    // the cases that expect Main.mdb in the working folder would go to another database.
    e.remove(QStringLiteral("NORTAP_DATABASE"));
    if (!database.isEmpty()) e.insert(QStringLiteral("NORTAP_DATABASE"), database);
    p.setProcessEnvironment(e);
    // Without a controlling terminal, as under a service or a pipeline: the prompt cannot block.
    p.setChildProcessModifier([] { ::setsid(); });
    p.start(qEnvironmentVariable("NORTAP_BINARY_DIR") + QStringLiteral("/nortap-admin"), args);
    // The default Run has code -1 and no text, so a tool that cannot be started fails the caller's
    // check of the code.
    if (!p.waitForStarted()) return {};
    p.write(input);
    // The tool sees the end of its input after these bytes. Without this the "empty input" case
    // would leave it waiting for more until the timeout below.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    // A process ended by a signal has no exit code of its own, hence -1. The text is decoded with
    // the locale's encoding, so the comparisons with Cyrillic messages need a locale that fits
    // what the tool writes.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// SHA-256 of the whole file, empty when it cannot be opened. Two unreadable files would compare
// equal, so a caller first checks that the digest it keeps is not empty.
QByteArray digest(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// One row of Пользователи as stored: the key, the name and the content of the password column. A
// code of 0 with an empty name means that no row was found.
struct User {
    qint64 code = 0;
    QString name, stored;
};

// Reads the register through a connection of its own, closed on return, so the file is free again
// for the next run of the tool. It takes the first row with Допуск 1 and does not check that there
// is no second; the callers use it on registers where create made the one administrator.
User onlyAdmin(const QString &path) {
    auto db = Database::open(ConnectionInfo::parse(path));
    QSqlQuery q = db->exec(
        QStringLiteral("SELECT \"Код\", \"Имя\", \"Пароль\" FROM \"Пользователи\" WHERE \"Допуск\" = 1"));
    User u;
    if (q.next()) u = {q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString()};
    return u;
}

} // namespace

// Each test works in a temporary folder of its own, runs the built program through admin() and
// then judges the exit code, the two output streams and what is left on disk or in the database. A
// slot ending in _data fills the rows that Qt Test feeds one by one to the slot of the same name.
// The PostgreSQL parts run only when NORTAP_TEST_PG names a server.
class TestAdmin : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this before the other slots and skips them all when it fails, so a wrong build
    // folder gives one clear message instead of a failure in every test.
    void initTestCase() {
        QVERIFY2(
            QFileInfo::exists(qEnvironmentVariable("NORTAP_BINARY_DIR") + QStringLiteral("/nortap-admin")),
            "NORTAP_BINARY_DIR names no build with nortap-admin");
    }

    // Just one line end, LF or CR LF, is taken off the input, and what follows the first line is
    // ignored. Blanks count: " с пробелом " must keep the one before and the one after, so the
    // tool may not trim.
    void passwordFromStdin_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("password");
        QTest::newRow("line") << QByteArray("секрет\n") << QStringLiteral("секрет");
        QTest::newRow("line with CR LF") << QByteArray("секрет\r\n") << QStringLiteral("секрет");
        QTest::newRow("no line end") << QByteArray("секрет") << QStringLiteral("секрет");
        QTest::newRow("first line only") << QByteArray("первый\nвторой\n") << QStringLiteral("первый");
        QTest::newRow("blanks are part of it")
            << QByteArray(" с пробелом \n") << QStringLiteral(" с пробелом ");
    }
    void passwordFromStdin() {
        QFETCH(QByteArray, input);
        QFETCH(QString, password);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Реестр.mdb"));
        const Run r =
            admin({QStringLiteral("create"), QStringLiteral("--database"), path, QStringLiteral("--admin"),
                   QStringLiteral("Администратор"), QStringLiteral("--password-stdin")},
                  input, dir.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The password must not be echoed among the messages of success.
        QVERIFY(!r.out.contains(password));
        const User u = onlyAdmin(path);
        QCOMPARE(u.name, QStringLiteral("Администратор"));
        // The column has to hold a hash record, not the password as typed.
        QVERIFY(isHashRecord(u.stored));
        auto db = Database::open(ConnectionInfo::parse(path));
        QVERIFY(VerifyPassword(*db, u.code, password));
        // The counter-check: a verification that accepted everything would pass the line above.
        // For "секрет" the wrong password tried is "секретx".
        QVERIFY(!VerifyPassword(*db, u.code, password.trimmed() + QLatin1Char('x')));
    }

    // A new password that would not arrive whole is refused and the old one stays; a user whose
    // name was stored with blanks around it is found by his name.
    void passwordCommand_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("changed");
        // The length is given because a QByteArray made from a bare literal ends at the first NUL
        // and would hold only "нов". The 12 bytes are three letters of two bytes, the NUL, two
        // more letters and the line end: 6 + 1 + 4 + 1.
        QTest::newRow("a NUL in it") << QStringLiteral("Администратор") << QByteArray("нов\0ый\n", 12)
                                     << false;
        // 0xED opens a sequence of three bytes in UTF-8 and 0xEE cannot continue it, so the input
        // fails to decode at its first character.
        QTest::newRow("no UTF-8") << QStringLiteral("Администратор") << QByteArray("\xed\xee\xe2\n") << false;
        QTest::newRow("a name stored with blanks")
            << QStringLiteral("Второй") << QByteArray("новый\n") << true;
    }
    void passwordCommand() {
        QFETCH(QString, name);
        QFETCH(QByteArray, input);
        QFETCH(bool, changed);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Реестр.mdb"));
        // Each row starts from a new register whose administrator has the password "старый"; the
        // checks at the end tell by it whether the command changed anything.
        QCOMPARE(
            admin({QStringLiteral("create"), QStringLiteral("--database"), path, QStringLiteral("--admin"),
                   QStringLiteral("Администратор"), QStringLiteral("--password-stdin")},
                  "старый\n", dir.path())
                .code,
            0);
        // Kept outside the block because the final checks need the key, while the connection
        // inside the block must be closed before the tool opens the same file.
        qint64 code = 0;
        {
            auto db = Database::open(ConnectionInfo::parse(path));
            // Written straight into the table, since the name needs its blanks: "  Второй " is
            // stored as it stands. The row exists in every case, but only the last one asks for
            // this user.
            db->exec(QStringLiteral(
                         "INSERT INTO \"Пользователи\" (\"Имя\", \"Допуск\", \"Пароль\") VALUES (?, 2, ?)"),
                     {QStringLiteral("  Второй "), hashPassword(QStringLiteral("старый"))});
            // The trimmed comparison finds either user by the name given to the tool: "Второй"
            // matches the stored "  Второй ", and "Администратор" matches itself.
            code = db->scalar(QStringLiteral("SELECT \"Код\" FROM \"Пользователи\" WHERE trim(\"Имя\") = ?"),
                              {name})
                       .toLongLong();
        }
        const Run r = admin({QStringLiteral("password"), name, QStringLiteral("--database"), path,
                             QStringLiteral("--password-stdin")},
                            input, dir.path());
        QCOMPARE(r.code, changed ? 0 : 1);
        if (!changed)
            QVERIFY(r.err.contains(QStringLiteral("NUL")) || r.err.contains(QStringLiteral("UTF-8")));
        auto db = Database::open(ConnectionInfo::parse(path));
        // Exactly one of the two passwords may work afterwards. Checking both catches a refused
        // command that still wrote something, such as a password cut off at the NUL.
        QCOMPARE(VerifyPassword(*db, code, QStringLiteral("старый")), !changed);
        QCOMPARE(VerifyPassword(*db, code, QStringLiteral("новый")), changed);
    }

    // Each refusal leaves no database behind.
    void refusals_data() {
        // The arguments are those after "create". Code 2 stands for a command line that is itself
        // wrong; code 1 for one that reads well but fails on its input, the terminal or the
        // address.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("code");
        const QByteArray pw("секрет\n");
        const QString a = QStringLiteral("--admin"), n = QStringLiteral("admin"),
                      s = QStringLiteral("--password-stdin");
        QTest::newRow("no admin") << QStringList{s} << pw << 2;
        QTest::newRow("blank admin") << QStringList{a, QStringLiteral(" "), s} << pw << 2;
        // 51 letters, one more than the 50 that the test window with users allows for Имя.
        QTest::newRow("admin longer than its column")
            << QStringList{a, QString(51, QChar(0x0416)), s} << pw << 2;
        // Arguments can be seen in the system's process list, so a password given there is refused
        // as a wrong command line instead of being used.
        QTest::newRow("password as an argument")
            << QStringList{a, n, QStringLiteral("--password"), QStringLiteral("x")} << pw << 2;
        QTest::newRow("negative demo")
            << QStringList{a, n, s, QStringLiteral("--demo"), QStringLiteral("-5")} << pw << 2;
        QTest::newRow("demo not a number") << QStringList{a, n, s, QStringLiteral("--demo=много")} << pw << 2;
        // Here --demo is the last argument, so no value follows it; the two rows above give a
        // value that is no valid count.
        QTest::newRow("demo without count") << QStringList{a, n, s, QStringLiteral("--demo")} << pw << 2;
        QTest::newRow("empty input") << QStringList{a, n, s} << QByteArray() << 1;
        QTest::newRow("empty password") << QStringList{a, n, s} << QByteArray("\n") << 1;
        // 14 bytes: two words of three two-byte letters, the NUL between them and the line end.
        // Without the length the literal would end at the NUL and arrive as the acceptable
        // password "сек".
        QTest::newRow("a NUL in the password") << QStringList{a, n, s} << QByteArray("сек\0рет\n", 14) << 1;
        QTest::newRow("a password that is no UTF-8")
            << QStringList{a, n, s} << QByteArray("\xd1\xe5\xea\xf0\n") << 1;
        // Without --password-stdin the tool has to ask on a terminal, and admin() starts it in a
        // session that has none. It must fail at once and not fall back on the password waiting on
        // standard input.
        QTest::newRow("no terminal to ask on") << QStringList{a, n} << pw << 1;
        QTest::newRow("password in the address")
            << QStringList{a, n, s, QStringLiteral("--database"),
                           QStringLiteral("postgresql://u:pw@localhost/db")}
            << pw << 1;
    }
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, code);
        QTemporaryDir dir;
        // Most rows name no database, so a create that went ahead would put Main.mdb into this
        // working folder, where the last check would find it.
        const Run r = admin(QStringList{QStringLiteral("create")} + args, input, dir.path());
        QCOMPARE(r.code, code);
        QVERIFY(!r.err.trimmed().isEmpty());
        // An error message may say what is wrong with the password but must not quote it.
        QVERIFY(!r.err.contains(QStringLiteral("секрет")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // Names are taken as they are: a "%1" in a folder's name is no place for a number, an address's
    // scheme has no case, and a folder that is not there is not made.
    void awkwardPaths_data() {
        QTest::addColumn<QString>("database"); // under the test's folder, or an address
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says"); // on standard error; empty: made, and nothing else
        // A path put into a message or a file name with QString::arg becomes part of the pattern
        // for the next arg. For example "%1.%2" given "a%1b" and then 7 yields "a7b.%2", so the
        // tool would work on a path that nobody named.
        QTest::newRow("%1 in a folder") << "a%1b/Main.mdb" << 0 << "";
        QTest::newRow("%2 and %3 in a folder") << "%2%3 50%/Main.mdb" << 0 << "";
        QTest::newRow("%1 in the file") << "x/Main%1.mdb" << 0 << "";
        QTest::newRow("a folder that is not there") << "нет/x/Main.mdb" << 1 << "Папка ";
        // The password has to be noticed although the scheme is in capitals; a comparison that
        // minds case would miss it or take the address for a file name.
        QTest::newRow("upper-case address")
            << "POSTGRESQL://u:pw@localhost/%1db" << 1 << "Пароль в адресе базы данных не принимается";
    }
    void awkwardPaths() {
        QFETCH(QString, database);
        QFETCH(int, code);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const bool address = database.contains(QStringLiteral("://"));
        // An address goes to the tool unchanged; anything else is placed under the temporary
        // folder.
        const QString path = address ? database : dir.filePath(database);
        // Only the rows that should succeed get their folder made. The row "нет/x/Main.mdb" must
        // find it missing, as the test is that the tool does not make it.
        if (!address && code == 0) QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        const QStringList before = QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        const Run r =
            admin({QStringLiteral("create"), QStringLiteral("--database"), path, QStringLiteral("--admin"),
                   QStringLiteral("admin"), QStringLiteral("--password-stdin")},
                  "секрет\n", dir.path());
        QCOMPARE(r.code, code);
        if (code == 0) {
            // The name is read through the literal path, so a register made under an altered path
            // would not be found here.
            QCOMPARE(onlyAdmin(path).name, QStringLiteral("admin"));
            // The database must be the only file in its folder, hidden ones included: no scratch
            // file or journal may stay behind.
            QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                     QStringList{QFileInfo(path).fileName()});
            return;
        }
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        // Compared with the listing taken before the run, so a refused create has left no new
        // entry at the top of the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
    }

    void refusesExistingDatabase() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Main.mdb"));
        // No --database here: the first create uses the default, Main.mdb in the working folder,
        // which is the file that path names. The second run names it in full and must recognise it
        // as existing.
        const QStringList args = {QStringLiteral("create"), QStringLiteral("--admin"),
                                  QStringLiteral("первый"), QStringLiteral("--password-stdin")};
        QCOMPARE(admin(args, "один\n", dir.path()).code, 0); // Main.mdb in the current folder
        const QByteArray before = digest(path);
        // An empty digest would mean that the file could not be read, and the comparison after the
        // second run would then prove nothing.
        QVERIFY(!before.isEmpty());
        const Run again =
            admin({QStringLiteral("create"), QStringLiteral("--database=") + path, QStringLiteral("--admin"),
                   QStringLiteral("второй"), QStringLiteral("--password-stdin"), QStringLiteral("--demo"),
                   QStringLiteral("5")},
                  "два\n", dir.path());
        QCOMPARE(again.code, 1);
        QVERIFY(again.err.contains(path));
        // The bytes are compared before onlyAdmin opens the file, so nothing but the refused run
        // can have changed them.
        QCOMPARE(digest(path), before);
        QCOMPARE(onlyAdmin(path).name, QStringLiteral("первый"));
        // With --demo a successful create puts the folder Кроки beside the database. Its absence
        // shows that the refusal left no demo pictures either.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Кроки"))));
    }

    // An older register (its layer made by a version that recorded no upkeep, its blocks gone)
    // is brought up to date step by step; run again, there is nothing left to do.
    void purgeHistoryKeepsItsYears() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Main.mdb"));
        QCOMPARE(admin({QStringLiteral("create"), QStringLiteral("--admin"), QStringLiteral("первый"),
                        QStringLiteral("--password-stdin")},
                       "один\n", dir.path())
                     .code,
                 0);
        // The rows run in this order on one register, and the later ones depend on it: the second
        // empty row must report the 5 years that the row before it set. With no --keep the command
        // only reports, and a new register starts with history kept for ever, which the word
        // "всегда" restores at the end.
        const struct {
            QStringList args;
            int code;
            const char *says;
        } runs[] = {
            {{}, 0, "хранится всегда"},
            {{QStringLiteral("--keep"), QStringLiteral("0")}, 2, "от 1 до"},
            {{QStringLiteral("--keep"), QStringLiteral("пять")}, 2, "от 1 до"},
            {{QStringLiteral("--keep"), QStringLiteral("5")}, 0, "хранится 5 лет; удалено изменений: 0"},
            {{}, 0, "хранится 5 лет"},
            {{QStringLiteral("--keep"), QStringLiteral("всегда")}, 0, "хранится всегда"},
        };
        for (const auto &r : runs) {
            const Run run = admin(
                QStringList{QStringLiteral("purge-history"), QStringLiteral("--database"), path} + r.args, {},
                dir.path());
            // Both streams are searched together, so a row need not say whether its text is a
            // report or an error. The failure message names the arguments, since the loop has no
            // data rows to tell the cases apart.
            QVERIFY2(run.code == r.code && (run.out + run.err).contains(QString::fromUtf8(r.says)),
                     qPrintable(r.args.join(QLatin1Char(' ')) + QStringLiteral(": ") + run.out + run.err));
        }
    }

    // A register records the numbers of the steps it has had: two steps of one number would
    // leave the second undone for ever.
    void upkeepStepsNumberedOnce() {
        int last = 0;
        for (const UpkeepStep &s : upkeepSteps()) {
            // Strictly rising numbers cannot repeat: 1, 2, 2 fails at the third step because 2 > 2
            // is false. As last begins at 0, the first number must also be positive.
            QVERIFY2(s.number > last, qPrintable(s.title));
            last = s.number;
        }
    }

    void upgradeMakesTheRegisterCurrent() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Main.mdb"));
        QCOMPARE(admin({QStringLiteral("create"), QStringLiteral("--admin"), QStringLiteral("первый"),
                        QStringLiteral("--password-stdin"), QStringLiteral("--demo"), QStringLiteral("50")},
                       "один\n", dir.path())
                     .code,
                 0);
        {
            // Makes the register look old: the record of steps done goes, and with it the table of
            // blocks and its three triggers. The record has to go too, or the steps that rebuild
            // the blocks could count as done already.
            auto db = Database::open(ConnectionInfo::parse(path));
            for (const char *sql : {"DROP TABLE nt_upkeep", "DROP TRIGGER nt_point_blocks_ins",
                                    "DROP TRIGGER nt_point_blocks_upd", "DROP TRIGGER nt_point_blocks_del",
                                    "DROP TABLE nt_point_blocks"})
                db->execDirect(QString::fromUtf8(sql));
        }
        {
            // A new connection, so the answers come from the file and not from anything the one
            // above might remember. This confirms that there is work to do; without it the upgrade
            // below could pass by doing nothing.
            auto db = Database::open(ConnectionInfo::parse(path));
            QVERIFY(upkeepNeeded(*db));
            QVERIFY(!db->orderBlocks(QStringLiteral("Точки геодезические")));
        }
        const Run r = admin({QStringLiteral("upgrade"), QStringLiteral("--database"), path}, {}, dir.path());
        QCOMPARE(r.code, 0);
        // Both %1 are replaced by the same number, so with 4 steps the text sought is "[4/4] ":
        // the run must count through to its last step, not merely end with success.
        QVERIFY2(r.out.contains(QStringLiteral("[%1/%1] ").arg(upkeepSteps().size())) &&
                     r.out.contains(QStringLiteral("обновлена")),
                 qPrintable(r.out + r.err));
        {
            auto db = Database::open(ConnectionInfo::parse(path));
            QVERIFY(!upkeepNeeded(*db));
            QVERIFY(db->orderBlocks(QStringLiteral("Точки геодезические")));
        }
        // The second run gets the database from NORTAP_DATABASE instead of the option, so it also
        // shows that upgrade heeds the variable.
        const Run again = admin({QStringLiteral("upgrade")}, {}, dir.path(), path);
        QCOMPARE(again.code, 0);
        QVERIFY2(again.out.contains(QStringLiteral("уже была обновлена")), qPrintable(again.out + again.err));
        // SQLite by default creates a file that it is asked to open. A mistyped name must
        // therefore fail here without leaving an empty database under it.
        const Run missing = admin({QStringLiteral("upgrade"), QStringLiteral("--database"),
                                   dir.filePath(QStringLiteral("нет.mdb"))},
                                  {}, dir.path());
        QCOMPARE(missing.code, 1);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("нет.mdb"))));
    }

    // NORTAP_DATABASE names the database when no option does.
    void demoBesideTheDatabase() {
        QTemporaryDir dir;
        // The database lies one folder below the working folder, so pictures put beside it can be
        // told from pictures put where the tool was started.
        const QString path = dir.filePath(QStringLiteral("отдел/Main.mdb"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("отдел")));
        const Run r =
            admin({QStringLiteral("create"), QStringLiteral("--admin"), QStringLiteral("admin"),
                   QStringLiteral("--password-stdin"), QStringLiteral("--demo"), QStringLiteral("25")},
                  "секрет\n", dir.path(), path);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QString pictures = dir.filePath(QStringLiteral("отдел/Кроки"));
        QVERIFY(r.out.contains(pictures));
        QVERIFY(QDir(pictures).entryList({QStringLiteral("*.bmp")}).size() >= 5);
        auto db = Database::open(ConnectionInfo::parse(path));
        QCOMPARE(db->scalar(QStringLiteral("SELECT COUNT(*) FROM \"Точки геодезические\"")).toInt(), 25);
        const QString setting = db->scalar(QStringLiteral("SELECT \"Кроки\" FROM \"Настройка\"")).toString();
        // absolutePath() drops a trailing slash, so the setting may be written with or without
        // one. The program must find the pictures wherever it is started, hence the full path.
        QCOMPARE(QDir(setting).absolutePath(), pictures);
    }

    // The file holds every coordinate in the clear: only its owner, or one group, may open it.
    void fileMode_data() {
        QTest::addColumn<bool>("withGroup");
        QTest::newRow("owner only") << false;
        QTest::newRow("one group") << true;
    }
    void fileMode() {
        QFETCH(bool, withGroup);
        // The test's own group is one whose files an ordinary user may make without special
        // rights. The result points to storage owned by the C library that a later lookup in this
        // process may overwrite; the tool's lookups happen in another process.
        const struct group *g = ::getgrgid(::getegid());
        QVERIFY(g);
        const QString group = QString::fromLocal8Bit(g->gr_name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Main.mdb"));
        QStringList args = {QStringLiteral("create"), QStringLiteral("--admin"), QStringLiteral("admin"),
                            QStringLiteral("--password-stdin")};
        if (withGroup) args << QStringLiteral("--group") << group;
        const Run r = admin(args, "секрет\n", dir.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask drops the file type and keeps the permission and special bits. A usual umask of
        // 022 would take the group's right to write, so 0660 does not come about by default.
        QCOMPARE(int(st.st_mode & 07777), withGroup ? 0660 : 0600);
        // This holds in both rows: without --group a new file takes the group of the process that
        // makes it, unless the folder imposes its own.
        QCOMPARE(st.st_gid, g->gr_gid);
    }

    void unknownGroupIsRefusedFirst() {
        QTemporaryDir dir;
        const Run r = admin({QStringLiteral("create"), QStringLiteral("--admin"), QStringLiteral("admin"),
                             QStringLiteral("--password-stdin"), QStringLiteral("--group"),
                             QStringLiteral("нет-такой-группы")},
                            "секрет\n", dir.path());
        // Code 1, not 2: the command line is well formed, but the group it names does not exist on
        // this system. The folder must be empty afterwards, so no register is left with the wrong
        // group.
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(QStringLiteral("нет-такой-группы")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // An empty value where a path belongs names no file: refused, nothing made.
    void emptyPathsRefused_data() {
        QTest::addColumn<QStringList>("args");
        const QString c = QStringLiteral("create"), i = QStringLiteral("import"),
                      d = QStringLiteral("--database");
        // Needed only by create, and complete, so that the empty path is the one thing wrong with
        // those rows.
        const QStringList who = {QStringLiteral("--admin"), QStringLiteral("a"),
                                 QStringLiteral("--password-stdin")};
        QTest::newRow("create --database=") << (QStringList{c, d + QLatin1Char('=')} + who);
        QTest::newRow("create --database ''") << (QStringList{c, d, QString()} + who);
        QTest::newRow("import of ''") << QStringList{i, QString(), QStringLiteral("old.mdb")};
        // No old.mdb exists in the test's folder, yet the complaint must be about the empty value.
        // Both spellings are tried, since "--database=" and an empty argument after "--database"
        // reach the tool differently.
        QTest::newRow("import --database=")
            << QStringList{i, QStringLiteral("old.mdb"), d + QLatin1Char('=')};
        QTest::newRow("import --database ''") << QStringList{i, QStringLiteral("old.mdb"), d, QString()};
    }
    void emptyPathsRefused() {
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        const Run r = admin(args, "секрет\n", dir.path());
        QCOMPARE(r.code, 2);
        // The stem fits the Russian word for "empty" in its various endings.
        QVERIFY(r.err.contains(QStringLiteral("Пуст")));
        QVERIFY(!r.out.contains(QStringLiteral("Создана")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // A create killed half way leaves no register; the next one clears what it left and succeeds.
    void createKilledHalfWay() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Main.mdb"));
        QProcess p;
        p.setWorkingDirectory(dir.path());
        // Started here and not through admin(), which would wait for the end. Five million demo
        // points keep the tool busy long enough to be caught in the middle.
        p.start(qEnvironmentVariable("NORTAP_BINARY_DIR") + QStringLiteral("/nortap-admin"),
                {QStringLiteral("create"), QStringLiteral("--admin"), QStringLiteral("a"),
                 QStringLiteral("--password-stdin"), QStringLiteral("--demo"), QStringLiteral("5000000")});
        QVERIFY(p.waitForStarted());
        p.write("секрет\n");
        p.closeWriteChannel();
        // Lists the folder anew at each call, so the same lambda serves the waiting and both later
        // checks. The last star of the pattern also takes in files that SQLite puts beside the
        // scratch database, such as a journal.
        auto scratch = [&] {
            return QDir(dir.path()).entryInfoList({QStringLiteral("Main.mdb.*.tmp*")}, QDir::Files);
        };
        // Waits until more than 100000 bytes are on disk, so the kill falls into the writing of
        // data and not before the work has begun.
        QTRY_VERIFY_WITH_TIMEOUT(!scratch().isEmpty() && scratch().first().size() > 100000, 60000);
        // On Unix this is SIGKILL, which a process cannot catch, so none of the tool's own
        // clearing up can run.
        p.kill();
        QVERIFY(p.waitForFinished());
        // The register gets its real name only when complete; until then the data stands under the
        // scratch name.
        QVERIFY(!QFileInfo::exists(path));
        // The remains must really be there, or the next create would have nothing to clear and the
        // check after it would prove nothing.
        QVERIFY(!scratch().isEmpty());

        const Run again = admin({QStringLiteral("create"), QStringLiteral("--admin"), QStringLiteral("b"),
                                 QStringLiteral("--password-stdin")},
                                "секрет\n", dir.path());
        QVERIFY2(again.code == 0, qPrintable(again.err));
        QVERIFY(scratch().isEmpty());
        // The name "b" belongs to the second run alone, so the register cannot be the rest of the
        // first one, which was started for "a".
        QCOMPARE(onlyAdmin(path).name, QStringLiteral("b"));
    }

    // On PostgreSQL the register's users are server accounts from the start; the administrator
    // logs in as his own with the password given to create.
    void createOnServer() {
        const QString server = qEnvironmentVariable("NORTAP_TEST_PG");
        if (server.isEmpty()) QSKIP("no PostgreSQL server (NORTAP_TEST_PG)");
        // Databases and roles are shared by the whole server; the process number keeps test runs
        // at the same time from meeting in one name.
        const QString name = QStringLiteral("nortap_test_admin_") + QString::number(::getpid());
        const QString url = server.left(server.lastIndexOf(QLatin1Char('/')) + 1) + name;
        QTemporaryDir dir;
        const Run r =
            admin({QStringLiteral("create"), QStringLiteral("--database"), url, QStringLiteral("--admin"),
                   QStringLiteral("Главный"), QStringLiteral("--password-stdin")},
                  "пароль главного\n", dir.path());
        // Read from the register while it exists, but needed after its database is dropped, so it
        // lives outside the block.
        QString prefix;
        {
            auto owner = Database::open(ConnectionInfo::parse(url));
            prefix = rolePrefix(*owner);
            // The smallest key is that of the administrator made by create. The largest is used
            // further down for the user added after him.
            const qint64 code =
                owner->scalar(QStringLiteral("SELECT min(\"Код\") FROM \"Пользователи\"")).toLongLong();
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QVERIFY(serverAccounts(*owner));
            // Logs in to the server under the administrator's own role, which shows that create
            // gave the account the same password as the register.
            auto own = openAsUser(ConnectionInfo::parse(url), userRoleName(*owner, code),
                                  QStringLiteral("пароль главного"));
            // Needs no condition, as the register has just one user at this point.
            QCOMPARE(own->scalar(QStringLiteral("SELECT \"Секретность\" FROM \"Пользователи\"")).toString(),
                     QStringLiteral("СС"));
            // Another user of the old kind, converted: no password until one is given.
            owner->exec(
                QStringLiteral("INSERT INTO \"Пользователи\" (\"Имя\", \"Допуск\") VALUES ('Второй', 2)"));
            const Run secure =
                admin({QStringLiteral("secure"), QStringLiteral("--database=") + url}, {}, dir.path());
            QVERIFY2(secure.code == 0, qPrintable(secure.err));
            QVERIFY(secure.out.contains(QStringLiteral("Второй")));
            // The account the copies start with, let in by secure: it finds users' accounts only.
            const QString start = name + QStringLiteral("_start");
            owner->execDirect(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'начало'").arg(start));
            // An account that the server does not know must be refused, not created.
            QCOMPARE(admin({QStringLiteral("secure"), QStringLiteral("--database=") + url,
                            QStringLiteral("--login-account"), start + QStringLiteral("_none")},
                           {}, dir.path())
                         .code,
                     1);
            // Before secure lets it in, the start account cannot open the register although its
            // password is right. errorOf gives 0 when nothing is thrown, so any other number means
            // a refusal.
            QVERIFY(test::errorOf([&] {
                        openAsUser(ConnectionInfo::parse(url), start, QStringLiteral("начало"));
                    }) != 0);
            const Run let = admin({QStringLiteral("secure"), QStringLiteral("--database=") + url,
                                   QStringLiteral("--login-account"), start},
                                  {}, dir.path());
            QVERIFY2(let.code == 0, qPrintable(let.err));
            {
                auto s = openAsUser(ConnectionInfo::parse(url), start, QStringLiteral("начало"));
                // The name is given in small letters while the register holds "Главный", so the
                // lookup must not mind case.
                QCOMPARE(loginRole(*s, QStringLiteral("главный")),
                         std::optional<QString>(userRoleName(*owner, code)));
            }
            // Roles belong to the server and not to a database, so dropping the database below
            // would leave this one behind.
            owner->execDirect(QStringLiteral("DROP ROLE %1").arg(start));
            // The administrator already had an account when secure first ran, so that run has
            // nothing to report about him.
            QVERIFY(!secure.out.contains(QStringLiteral("Главный")));
            const Run password =
                admin({QStringLiteral("password"), QStringLiteral("второй"), QStringLiteral("--database"),
                       url, QStringLiteral("--password-stdin")},
                      "второй пароль\n", dir.path());
            QVERIFY2(password.code == 0, qPrintable(password.err));
            QVERIFY(!password.out.contains(QStringLiteral("второй пароль")));
            const qint64 second =
                owner->scalar(QStringLiteral("SELECT max(\"Код\") FROM \"Пользователи\"")).toLongLong();
            QVERIFY(openAsUser(ConnectionInfo::parse(url), userRoleName(*owner, second),
                               QStringLiteral("второй пароль")));
        }
        // PostgreSQL does not drop a database from a connection to that same database, so this one
        // goes to the database that the server address names. FORCE ends sessions that are still
        // open.
        auto a = Database::open(ConnectionInfo::parse(server));
        a->execDirect(QStringLiteral("DROP DATABASE IF EXISTS ") + a->quote(name) +
                      QStringLiteral(" WITH (FORCE)"));
        // Comes after the drop, because PostgreSQL refuses to remove a role while objects or
        // grants in a database depend on it.
        dropRegisterRoles(*a, prefix);
    }

    // "rights" as the owner: shows a user's work place and clearance, sets them, and never takes
    // work place 1 from its last user; on a register of server accounts the account follows.
    void rights_data() {
        QTest::addColumn<bool>("server");
        QTest::newRow("sqlite") << false;
        // Without a server the row is left out, so the SQLite case still runs and the test is not
        // marked as skipped.
        if (!qEnvironmentVariable("NORTAP_TEST_PG").isEmpty()) QTest::newRow("postgresql") << true;
    }
    void rights() {
        QFETCH(bool, server);
        QTemporaryDir dir;
        const QString pg = qEnvironmentVariable("NORTAP_TEST_PG");
        const QString name = QStringLiteral("nortap_test_rights_") + QString::number(::getpid());
        const QString url = server ? pg.left(pg.lastIndexOf(QLatin1Char('/')) + 1) + name
                                   : dir.filePath(QStringLiteral("Main.mdb"));
        const Run created =
            admin({QStringLiteral("create"), QStringLiteral("--database"), url, QStringLiteral("--admin"),
                   QStringLiteral("Главный"), QStringLiteral("--password-stdin")},
                  "пароль главного\n", dir.path());
        QVERIFY2(created.code == 0, qPrintable(created.err));
        QString prefix;
        {
            // This connection stays open while the tool runs on the same database; each later read
            // must see what the tool has committed.
            auto owner = Database::open(ConnectionInfo::parse(url));
            if (server) prefix = rolePrefix(*owner);
            // Takes its list by value, as it adds the command in front and the database at the end
            // for every call below.
            const auto rights = [&](QStringList args) {
                args.prepend(QStringLiteral("rights"));
                args << QStringLiteral("--database") << url;
                return admin(args, {}, dir.path());
            };
            // The column name is put into the statement, as an identifier cannot be bound; the
            // user's name is bound and must match the stored spelling exactly, unlike the names
            // given to the tool.
            const auto column = [&](const QString &user, const QString &c) {
                return owner->scalar(
                    QStringLiteral("SELECT \"%1\" FROM \"Пользователи\" WHERE \"Имя\" = ?").arg(c), {user});
            };
            // Used only on the server, since pg_has_role is a PostgreSQL function and prefix stays
            // empty on SQLite. 'MEMBER' also counts membership through another role.
            const auto isAdministrator = [&](const QString &user) {
                const qint64 code = column(user, QStringLiteral("Код")).toLongLong();
                return owner
                    ->scalar(QStringLiteral("SELECT pg_has_role(?, ?, 'MEMBER')"),
                             {userRoleName(*owner, code), prefix + QStringLiteral("_admin")})
                    .toBool();
            };
            // Entered behind the tool's back, without an account being asked for. On the server
            // the later check of his role shows that "rights" sees to the account as well.
            owner->exec(QStringLiteral("INSERT INTO \"Пользователи\" (\"Имя\", \"Допуск\", \"Секретность\") "
                                       "VALUES ('Второй', 2, 'Откр')"));

            // Shown, found in other letters' case.
            Run r = rights({QStringLiteral("ВТОРОЙ")});
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QVERIFY(r.out.contains(QStringLiteral("Второй: допуск 2, допущен к работе с материалами Откр")));

            // The last user at work place 1 keeps it.
            r = rights({QStringLiteral("Главный"), QStringLiteral("--work-place"), QStringLiteral("2")});
            QCOMPARE(r.code, 1);
            QVERIFY(r.err.contains(QStringLiteral("Допуск 1 только у пользователя Главный")));
            // The refusal must come without a half-made change, so the stored value is read again.
            QCOMPARE(column(QStringLiteral("Главный"), QStringLiteral("Допуск")).toInt(), 1);

            // Given to another, with a clearance written in any case.
            r = rights({QStringLiteral("второй"), QStringLiteral("--work-place"), QStringLiteral("1"),
                        QStringLiteral("--clearance"), QStringLiteral("дсп")});
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QCOMPARE(column(QStringLiteral("Второй"), QStringLiteral("Допуск")).toInt(), 1);
            // Given as "дсп", stored as "ДСП": the tool writes the register's own spelling, not
            // the user's.
            QCOMPARE(column(QStringLiteral("Второй"), QStringLiteral("Секретность")).toString(),
                     QStringLiteral("ДСП"));
            if (server) QVERIFY(isAdministrator(QStringLiteral("Второй")));

            // Now the first may leave it, and his account leaves the administrators' role.
            r = rights({QStringLiteral("Главный"), QStringLiteral("--work-place"), QStringLiteral("2")});
            // The same command that was refused above. It succeeds now only because Второй holds
            // work place 1.
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QCOMPARE(column(QStringLiteral("Главный"), QStringLiteral("Допуск")).toInt(), 2);
            if (server) QVERIFY(!isAdministrator(QStringLiteral("Главный")));

            // Wrong values and unknown users change nothing.
            for (const QStringList &bad :
                 {QStringList{QStringLiteral("Второй"), QStringLiteral("--work-place"), QStringLiteral("3")},
                  QStringList{QStringLiteral("Второй"), QStringLiteral("--clearance"),
                              QStringLiteral("секретно")},
                  QStringList{QStringLiteral("Третий"), QStringLiteral("--work-place"), QStringLiteral("1")},
                  QStringList{}}) {
                // The last list is empty, so the tool gets "rights" and a database but no user.
                r = rights(bad);
                QVERIFY2(r.code != 0, qPrintable(bad.join(QLatin1Char(' '))));
                QVERIFY(!r.err.isEmpty());
            }
            // Read once after the loop: any of the refused commands that had written something
            // would show here as a value other than those set before it.
            QCOMPARE(column(QStringLiteral("Второй"), QStringLiteral("Допуск")).toInt(), 1);
            QCOMPARE(column(QStringLiteral("Второй"), QStringLiteral("Секретность")).toString(),
                     QStringLiteral("ДСП"));
        }
        // The block above has closed the owner's connection. The SQLite register needs no such
        // step, as it goes with the temporary folder.
        if (server) {
            auto a = Database::open(ConnectionInfo::parse(pg));
            a->execDirect(QStringLiteral("DROP DATABASE IF EXISTS ") + a->quote(name) +
                          QStringLiteral(" WITH (FORCE)"));
            dropRegisterRoles(*a, prefix);
        }
    }

    void dispatcher_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::newRow("nothing") << QStringList{} << 2 << QString();
        // One letter short of "create": a command is not completed from its beginning.
        QTest::newRow("unknown command") << QStringList{QStringLiteral("creat")} << 2 << QString();
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                              << QStringLiteral("nortap-admin create");
    }
    void dispatcher() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        QTemporaryDir dir;
        const Run r = admin(args, {}, dir.path());
        QCOMPARE(r.code, code);
        // An empty expected text is contained in any output, so only the help row really checks
        // what is printed.
        QVERIFY(r.out.contains(out));
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }
};

// Makes a main() with a QCoreApplication, so the test needs no display. The moc file after it is
// included because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestAdmin)
#include "test_admin.moc"

// Both programs read their command line before anything else: help, version and a wrong option
// work on a machine without a display, with the exit codes a shell script expects.

#include <QProcess>
#include <QtTest>
#include <csignal>
#include <sys/types.h>

namespace {

// Starts the built programs as child processes and checks their exit codes, output and clean-up
// from outside. For the command-line table, each row's program and arguments go through a helper
// that strips the display from the environment, and the code and both streams it returns are
// compared with the row. The signal test drives its own process instead, because it has to read
// output and send a signal while the program is still running. Both find the programs through
// NORTAP_BINARY_DIR, which is checked before any test runs.
struct Run {
    int code = -1;
    QString out, err;
};

// Gives code -1 with empty streams when the program does not start or is still running after 60
// seconds, and code -1 with whatever was printed when it crashes. No row expects -1, so each of
// these fails the test.
Run run(const QString &program, const QStringList &args) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // No display at all, and the platform that would need one: touching it would abort.
    e.remove(QStringLiteral("DISPLAY"));
    e.remove(QStringLiteral("WAYLAND_DISPLAY"));
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // A database address set on the developer's machine would otherwise reach the child and could
    // change what a row sees.
    e.remove(QStringLiteral("NORTAP_DATABASE"));
    p.setProcessEnvironment(e);
    p.setWorkingDirectory(QDir::tempPath());
    p.start(qEnvironmentVariable("NORTAP_BINARY_DIR") + QLatin1Char('/') + program, args);
    if (!p.waitForStarted()) return {};
    // Ends the child's standard input, so a program that reads it meets end of file and does not
    // wait for the time limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        // Collects the killed child before the QProcess is destroyed.
        p.waitForFinished();
        return {};
    }
    // exitCode() means something only after a normal exit, so a crash is mapped to -1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

  private slots:
    // QtTest runs this first and runs no test function if it fails, so a wrong build folder gives
    // one clear message instead of a failure in every row.
    void initTestCase() {
        const QString dir = qEnvironmentVariable("NORTAP_BINARY_DIR");
        for (const char *p : {"nortap", "nortap-admin"})
            QVERIFY2(QFileInfo(dir + QLatin1Char('/') + QLatin1String(p)).isExecutable(),
                     "NORTAP_BINARY_DIR names no build with both programs");
    }

    void withoutDisplay_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out"); // a piece of standard output, or "" for none at all
        QTest::addColumn<QString>("err"); // a piece of standard error, or "" for none at all

        // Cut off after the first option because it is matched as a substring; the same piece
        // serves the help rows on standard output and the error rows on standard error.
        const QString usage = QStringLiteral("Использование: nortap [--database");
        QTest::newRow("help") << "nortap" << QStringList{"--help"} << 0 << usage << "";
        QTest::newRow("-h") << "nortap" << QStringList{"-h"} << 0 << usage << "";
        QTest::newRow("help after other options")
            << "nortap" << QStringList{"--demo", "--database", "x.mdb", "--help"} << 0 << usage << "";
        QTest::newRow("help with a toolkit option")
            << "nortap" << QStringList{"-platform", "xcb", "--help"} << 0 << usage << "";
        QTest::newRow("version") << "nortap" << QStringList{"--version"} << 0
                                 << QStringLiteral("nortap " NORTAP_VERSION "\n") << "";
        // The message and the usage are one expected string, so the usage must follow directly on
        // the next line.
        QTest::newRow("unknown option") << "nortap" << QStringList{"--fast"} << 2 << ""
                                        << QStringLiteral("nortap: Неизвестный параметр: --fast\n") + usage;
        QTest::newRow("a stray word") << "nortap" << QStringList{"Main.mdb"} << 2 << ""
                                      << QStringLiteral("Неизвестный параметр: Main.mdb");
        QTest::newRow("--database without a value")
            << "nortap" << QStringList{"--database"} << 2 << ""
            << QStringLiteral("После --database нужен файл или адрес базы данных.");

        // The two spellings, with a space and with an equals sign, must count as the same option.
        QTest::newRow("--database given twice")
            << "nortap" << QStringList{"--database", "a.mdb", "--database=b.mdb"} << 2 << ""
            << QStringLiteral("Параметр --database указан больше одного раза");
        QTest::newRow("a value to a switch") << "nortap" << QStringList{"--demo=1"} << 2 << ""
                                             << QStringLiteral("Параметр --demo не принимает значения.");
        QTest::newRow("version after a toolkit option")
            << "nortap" << QStringList{"-style", "fusion", "--version"} << 0
            << QStringLiteral("nortap " NORTAP_VERSION "\n") << "";
        QTest::newRow("help names every option")
            << "nortap" << QStringList{"--help"} << 0 << QStringLiteral("  --version") << "";

        const QString adminUsage = QStringLiteral("Использование:\n  nortap-admin create");
        QTest::newRow("admin help") << "nortap-admin" << QStringList{"--help"} << 0 << adminUsage << "";
        QTest::newRow("admin help of a command")
            << "nortap-admin" << QStringList{"import", "--help"} << 0
            << QStringLiteral("Использование: nortap-admin import СТАРЫЙ.mdb") << "";
        QTest::newRow("admin help lists a command's options")
            << "nortap-admin" << QStringList{"create", "-h"} << 0 << QStringLiteral("  --password-stdin")
            << "";
        QTest::newRow("admin version") << "nortap-admin" << QStringList{"--version"} << 0
                                       << QStringLiteral("nortap-admin " NORTAP_VERSION "\n") << "";
        QTest::newRow("admin unknown option")
            << "nortap-admin" << QStringList{"--fast"} << 2 << ""
            << QStringLiteral("nortap-admin: Неизвестный параметр: --fast\n") + adminUsage;
        QTest::newRow("admin unknown command") << "nortap-admin" << QStringList{"drop"} << 2 << ""
                                               << QStringLiteral("nortap-admin: неизвестная команда: drop");
        // No arguments is an error: the usage goes to standard error with code 2, whereas --help
        // prints it to standard output with code 0.
        QTest::newRow("admin nothing") << "nortap-admin" << QStringList{} << 2 << "" << adminUsage;
        QTest::newRow("admin --database given twice")
            << "nortap-admin"
            << QStringList{"create", "--database", "a.mdb", "--database", "b.mdb", "--admin", "a"} << 2 << ""
            << QStringLiteral("Параметр --database указан больше одного раза");
        QTest::newRow("admin unknown option of a command")
            << "nortap-admin" << QStringList{"secure", "--force"} << 2 << ""
            << QStringLiteral("Неизвестный параметр: --force\nИспользование: nortap-admin secure");
        QTest::newRow("admin option without its value")
            << "nortap-admin" << QStringList{"create", "--admin"} << 2 << ""
            << QStringLiteral("После --admin нужно имя пользователя.");
        QTest::newRow("admin two user names") << "nortap-admin" << QStringList{"password", "a", "b"} << 2
                                              << "" << QStringLiteral("Нужно одно имя пользователя.");
    }
    void withoutDisplay() {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run r = run(program, args);
        QCOMPARE(r.code, code);
        // Every string contains the empty string, so an empty expectation needs its own comparison
        // to prove that the stream stayed silent.
        if (out.isEmpty())
            QCOMPARE(r.out, QString());
        else
            QVERIFY2(r.out.contains(out), qPrintable(r.out));
        if (err.isEmpty())
            QCOMPARE(r.err, QString());
        else
            QVERIFY2(r.err.contains(err), qPrintable(r.err));
    }

    // A demonstration ended by a signal, at its login, removes its folder as a normal exit does.
    void demoEndedBySignalLeavesNothing_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void demoEndedBySignalLeavesNothing() {
        QFETCH(int, signal);
        // Declared before the process, so it is destroyed after it: on an early return the child
        // is ended before its folder is removed.
        QTemporaryDir home;
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // This run has to get as far as its login window, so it needs a platform that works
        // without a display, not the xcb used above.
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Qt takes its temporary folder from TMPDIR on Unix, which keeps the child's temporary
        // files inside this test's own folder.
        e.insert(QStringLiteral("TMPDIR"), home.path());
        e.insert(QStringLiteral("HOME"), home.path());
        e.remove(QStringLiteral("NORTAP_DATABASE"));
        p.setProcessEnvironment(e);
        p.setWorkingDirectory(home.path());
        p.start(qEnvironmentVariable("NORTAP_BINARY_DIR") + QStringLiteral("/nortap"),
                {QStringLiteral("--demo")});
        QVERIFY(p.waitForStarted());
        QString out;
        QString database;
        // Waits up to about a minute, 600 passes of at most 100 ms. Output is gathered across
        // passes because the line may arrive in pieces, and the pattern's closing newline keeps a
        // half-received path from being taken.
        for (int i = 0; i < 600 && database.isEmpty(); ++i) {
            p.waitForReadyRead(100);
            out += QString::fromLocal8Bit(p.readAllStandardOutput());
            const QRegularExpression line(QStringLiteral("Демонстрационная база данных: (.*)\n"));
            if (auto m = line.match(out); m.hasMatch()) database = m.captured(1);
        }
        QVERIFY2(!database.isEmpty(), qPrintable(out));
        const QString folder = QFileInfo(database).absolutePath();
        // Shows that the folder was really there, so that its absence at the end means it was
        // removed.
        QVERIFY(QFileInfo::exists(database));
        QTest::qWait(300); // at its login by now
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(30000));
        // A process that dies of a signal's default action is reported as CrashExit, so a normal
        // exit with code 0 shows that the program handled the signal.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
    }
};

// The test itself needs no display, only a core application; windows exist only in the child
// processes.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_commandline.moc"

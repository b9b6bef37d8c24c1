// The online flag between real running copies: this test starts itself again as a second (and
// third) program on the same database file, each going through the real start-up and login.
#include "data/Passwords.h"
#include "forms/core/Dialogs.h"
#include "shell/Startup.h"
#include "support/LoginDriver.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QProcess>
#include <QSettings>
#include <QSocketNotifier>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <cstring>

using namespace nortap;

namespace {

// ---- the second program ----------------------------------------------------------------------

class PrintingDialogs : public ScriptedDialogs {
  public:
    void message(const QString &text, const QString &caption, Icon icon) override {
        ScriptedDialogs::message(text, caption, icon);
        if (frmMain::instance() && frmMain::instance()->isVisible()) std::printf("MAINVISIBLE\n");
        QString flat = text;
        flat.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        std::printf("MESSAGE %s\n", flat.toUtf8().constData());
        std::fflush(stdout);
    }
};

// --child DATABASE SETTINGS NAME PASSWORD: starts, logs in, reports RUNNING or ENDED n, and runs
// until a line "quit" arrives on its input; then it shuts down and reports CLOSED.
int childMain(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc < 6) return 99;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromUtf8(argv[3]));
    PrintingDialogs dialogs;
    setDialogs(&dialogs);
    QString error;
    auto options = parseStartOptions({QStringLiteral("--database"), QString::fromUtf8(argv[2])}, &error);
    if (!options) return 98;
    test::answerNextLogin(QString::fromUtf8(argv[4]), QString::fromUtf8(argv[5]));
    Startup startup;
    if (!startup.Main(*options)) {
        std::printf("ENDED %d\n", startup.exitCode());
        std::fflush(stdout);
        return startup.exitCode();
    }
    std::printf("RUNNING\n");
    std::fflush(stdout);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        if (!std::fgets(line, sizeof line, stdin) || std::strncmp(line, "quit", 4) == 0) {
            input.setEnabled(false);
            startup.mainWindow()->close();
        }
    });
    const int rc = app.exec();
    startup.finish();
    std::printf("CLOSED\n");
    std::fflush(stdout);
    return rc;
}

// ---- the test ---------------------------------------------------------------------------------

class Copy {
  public:
    Copy(const QString &database, const QString &settings, const QString &name, const QString &password) {
        p_.setProgram(QCoreApplication::applicationFilePath());
        p_.setArguments({QStringLiteral("--child"), database, settings, name, password});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p_.setProcessEnvironment(env);
        p_.setProcessChannelMode(QProcess::SeparateChannels);
        p_.start();
    }
    ~Copy() {
        if (p_.state() != QProcess::NotRunning) {
            p_.kill();
            p_.waitForFinished();
        }
    }
    // Reads the output up to a line that starts with one of the words; returns that line.
    QString waitFor(const QStringList &words) {
        for (;;) {
            while (p_.canReadLine()) {
                const QString line = QString::fromUtf8(p_.readLine()).trimmed();
                if (line == QLatin1String("MAINVISIBLE")) mainVisibleAtMessage = true;
                if (line.startsWith(QLatin1String("MESSAGE ")))
                    messages << line.mid(8).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
                for (const QString &w : words)
                    if (line.startsWith(w)) return line;
            }
            if (!p_.waitForReadyRead(60000))
                return QStringLiteral("(no answer) ") + QString::fromUtf8(p_.readAllStandardError());
        }
    }
    QString started() { return waitFor({QStringLiteral("RUNNING"), QStringLiteral("ENDED")}); }
    bool quit() {
        p_.write("quit\n");
        const bool closed = waitFor({QStringLiteral("CLOSED")}) == QLatin1String("CLOSED");
        return p_.waitForFinished(60000) && closed && p_.exitCode() == 0;
    }
    void crash() {
        ::kill(pid_t(p_.processId()), SIGKILL);
        p_.waitForFinished();
    }
    QStringList messages;
    bool mainVisibleAtMessage = false;

  private:
    QProcess p_;
};

const QString Refusal =
    QStringLiteral("В сети уже работает пользователь с именем admin\nЗайдите в программу с другой "
                   "фамилией или закройте файл Main.mdb.");

} // namespace

class OnlineFlagTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestDb> t_;
    QTemporaryDir settings_;
    QHash<QString, qint64> users_;

    QString db() const { return t_->conn().path; }
    bool flag(const QString &user) {
        return t_->db()
            .scalar(QStringLiteral("SELECT \"Работает\" FROM \"Пользователи\" WHERE \"Код\" = ?"),
                    {users_.value(user)})
            .toBool();
    }
    void setFlag(const QString &user, bool on) {
        t_->db().exec(QStringLiteral("UPDATE \"Пользователи\" SET \"Работает\" = ? WHERE \"Код\" = ?"),
                      {on, users_.value(user)});
    }
    Copy *start(const QString &user) {
        return new Copy(db(), settings_.path(), user,
                        user == QLatin1String("admin") ? QStringLiteral("admin") : QString());
    }

  private slots:
    void init() {
        t_ = std::make_unique<test::TestDb>();
        users_.clear();
        users_[QStringLiteral("admin")] =
            t_->db()
                .scalar(QStringLiteral("SELECT \"Код\" FROM \"Пользователи\" WHERE \"Имя\" = 'admin'"))
                .toLongLong();
        for (const char *name : {"Петров", "Сидоров"})
            users_[QString::fromUtf8(name)] = t_->db().insertReturningKey(
                QStringLiteral("Пользователи"), {QStringLiteral("Имя"), QStringLiteral("Допуск")},
                {QString::fromUtf8(name), 2});
    }
    void cleanup() { t_.reset(); }

    void sameUserInAnotherCopyIsRefused() {
        std::unique_ptr<Copy> a(start(QStringLiteral("admin")));
        QCOMPARE(a->started(), QStringLiteral("RUNNING"));
        QVERIFY(flag(QStringLiteral("admin")));
        std::unique_ptr<Copy> b(start(QStringLiteral("admin")));
        QCOMPARE(b->started(), QStringLiteral("ENDED 1"));
        QCOMPARE(b->messages, QStringList{Refusal});
        QVERIFY(b->mainVisibleAtMessage);       // refused with the main window already shown
        QVERIFY(flag(QStringLiteral("admin"))); // the first copy's flag stays
        QVERIFY(a->quit());
        QVERIFY(!flag(QStringLiteral("admin")));
    }

    void anotherUserIsAccepted() {
        std::unique_ptr<Copy> a(start(QStringLiteral("admin")));
        QCOMPARE(a->started(), QStringLiteral("RUNNING"));
        std::unique_ptr<Copy> b(start(QStringLiteral("Петров")));
        QCOMPARE(b->started(), QStringLiteral("RUNNING"));
        QVERIFY(b->messages.isEmpty());
        QVERIFY(flag(QStringLiteral("admin"))); // not cleared: the other copy has the database open
        QVERIFY(flag(QStringLiteral("Петров")));
        QVERIFY(b->quit());
        QVERIFY(!flag(QStringLiteral("Петров")));
        QVERIFY(flag(QStringLiteral("admin")));
        QVERIFY(a->quit());
        QVERIFY(!flag(QStringLiteral("admin")));
    }

    void staleFlagsAreClearedWhenNoCopyHoldsTheirUser() {
        // left by runs that ended abnormally
        setFlag(QStringLiteral("admin"), true);
        setFlag(QStringLiteral("Сидоров"), true);
        std::unique_ptr<Copy> a(start(QStringLiteral("Петров")));
        QCOMPARE(a->started(), QStringLiteral("RUNNING"));
        QVERIFY(!flag(QStringLiteral("admin")));
        QVERIFY(!flag(QStringLiteral("Сидоров")));
        QVERIFY(flag(QStringLiteral("Петров")));

        // a copy of admin's died; while Петров's copy runs, no copy holds admin's lock: the flag is
        // stale, and admin gets in; Петров's flag, which his copy's lock stands behind, stays
        setFlag(QStringLiteral("admin"), true);
        std::unique_ptr<Copy> b(start(QStringLiteral("admin")));
        QCOMPARE(b->started(), QStringLiteral("RUNNING"));
        QVERIFY(b->messages.isEmpty());
        QVERIFY(flag(QStringLiteral("Петров")));
        QVERIFY(b->quit());
        QVERIFY(a->quit());
        // nobody has it open now: the next start clears the stale flag and admin gets in
        setFlag(QStringLiteral("admin"), true);
        std::unique_ptr<Copy> c(start(QStringLiteral("admin")));
        QCOMPARE(c->started(), QStringLiteral("RUNNING"));
        QVERIFY(c->quit());
    }

    // A copy killed while its user is logged in locks nobody out, also while other copies run.
    void aKilledCopyWhileAnotherRuns() {
        std::unique_ptr<Copy> other(start(QStringLiteral("Петров")));
        QCOMPARE(other->started(), QStringLiteral("RUNNING"));
        std::unique_ptr<Copy> a(start(QStringLiteral("admin")));
        QCOMPARE(a->started(), QStringLiteral("RUNNING"));
        a->crash();
        QVERIFY(flag(QStringLiteral("admin")));
        std::unique_ptr<Copy> b(start(QStringLiteral("admin")));
        QCOMPARE(b->started(), QStringLiteral("RUNNING"));
        QVERIFY(b->messages.isEmpty());
        QVERIFY(flag(QStringLiteral("admin")));
        QVERIFY(flag(QStringLiteral("Петров")));
        // and the running one still refuses a second copy of its user
        std::unique_ptr<Copy> c(start(QStringLiteral("admin")));
        QCOMPARE(c->started(), QStringLiteral("ENDED 1"));
        QCOMPARE(c->messages, QStringList{Refusal});
        QVERIFY(b->quit());
        QVERIFY(!flag(QStringLiteral("admin")));
        QVERIFY(other->quit());
    }

    void aKilledCopyLeavesItsFlagButNoLock() {
        std::unique_ptr<Copy> a(start(QStringLiteral("admin")));
        QCOMPARE(a->started(), QStringLiteral("RUNNING"));
        a->crash();
        QVERIFY(flag(QStringLiteral("admin"))); // nothing cleared it
        std::unique_ptr<Copy> b(start(QStringLiteral("admin")));
        QCOMPARE(b->started(), QStringLiteral("RUNNING"));
        QVERIFY(b->messages.isEmpty());
        QVERIFY(b->quit());
        QVERIFY(!flag(QStringLiteral("admin")));
    }
};

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    OnlineFlagTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_ui_online.moc"

// The register's shared folder goes away under a working copy while the point card is being edited:
// the save is refused and said so, the edit stays on the screen, the status bar tells of the loss
// and of its end, and the same save goes through once the folder is back.

#include "points/Navigator.h"
#include "points/PointCard.h"
#include "shell/MainWindow.h"
#include "support/MainFixture.h"
#include "support/PgServers.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

using namespace nortap;
using namespace nortap::points;

namespace {

QString q(const char *s) {
    return QString::fromUtf8(s);
}

QString statusText(frmMain *m) {
    QStringList texts;
    for (QLabel *l : m->findChild<QStatusBar *>(QStringLiteral("StatusBar1"))->findChildren<QLabel *>())
        texts << l->text();
    return texts.join(QLatin1Char('|'));
}

} // namespace

class TestUiReconnect : public QObject {
    Q_OBJECT
    // Made by a test that restarts its server; they go after the window.
    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<test::PgServer> server;
    std::unique_ptr<test::MainFixture> f;
    int wait = 0;

  private slots:
    void init() {
        wait = data::Database::reconnectWait();
        f = std::make_unique<test::MainFixture>(data::Engine::SQLite, test::MainFixture::WindowLater);
    }
    void cleanup() {
        f.reset();
        server.reset();
        root.reset();
        data::Database::setReconnectWait(wait);
    }

    void editKeptThroughTheLoss() {
        const qint64 alpha = test::addPoint(f->db(), q("Альфа"));
        QVERIFY(f->openMainWindow());
        WindowRegistry::instance().open(frmНавигатор::windowName());
        auto *c = dynamic_cast<frmНортап *>(WindowRegistry::instance().open(frmНортап::windowName()));
        QVERIFY(c);
        QVERIFY(frmНавигатор::find()->MoveToCode(alpha));
        c->cmdUpdate()->click();
        QVERIFY(c->isEditing());
        c->setText(0, q("Альфа-2"));

        const QString folder = f->folder(), away = folder + QStringLiteral(".away");
        data::Database::setReconnectWait(300);
        QVERIFY(QDir().rename(folder, away));
        c->cmdUpdate()->click();
        const bool back = QDir().rename(away, folder);
        QVERIFY(back);
        // Not saved, and said so; the edit is still there to be saved.
        QVERIFY(c->isEditing());
        QCOMPARE(c->text(0), q("Альфа-2"));
        QCOMPARE(f->dialogs.shown.size(), 1);
        QVERIFY2(f->dialogs.lastText().contains(q("Нет соединения")), qPrintable(f->dialogs.lastText()));
        QVERIFY2(statusText(f->main.get()).contains(q("Соединение с сервером потеряно…")),
                 qPrintable(statusText(f->main.get())));
        QCOMPARE(test::pointValue(f->db(), alpha, q("Имя")).toString(), q("Альфа"));

        c->cmdUpdate()->click();
        QVERIFY(!c->isEditing());
        QCOMPARE(f->dialogs.shown.size(), 1);
        QVERIFY2(statusText(f->main.get()).contains(q("Соединение с сервером потеряно… восстановлено")),
                 qPrintable(statusText(f->main.get())));
        auto fresh = data::Database::open(f->testDb().conn());
        QCOMPARE(test::pointValue(*fresh, alpha, q("Имя")).toString(), q("Альфа-2"));
        // The windows read again what they show, and stay on the point.
        QTest::qWait(50);
        QCOMPARE(c->text(0), q("Альфа-2"));
    }

    // The server restarted while the card is edited: the copy connects again, the edit stays and is
    // saved on the new connection, and the windows read again what another copy changed meanwhile.
    // With the server away past the bound, the save is refused and said so, never reported saved;
    // the edit stays until the server is back and the same save goes through.
    void editKeptThroughServerRestart() {
        if (!test::PgServer::available()) QSKIP("no PostgreSQL server programs here");
        root = std::make_unique<QTemporaryDir>();
        server = std::make_unique<test::PgServer>(root->path(), QStringLiteral("primary"), 54472);
        QVERIFY2(server->initPrimary(false), qPrintable(server->error()));
        f.reset();
        f = std::make_unique<test::MainFixture>(
            std::make_unique<test::TestDb>(server->conn(QStringLiteral("postgres"))),
            test::MainFixture::WindowLater);
        const qint64 alpha = test::addPoint(f->db(), q("Альфа"));
        const qint64 beta = test::addPoint(f->db(), q("Бета"));
        QVERIFY(f->openMainWindow());
        WindowRegistry::instance().open(frmНавигатор::windowName());
        auto *c = dynamic_cast<frmНортап *>(WindowRegistry::instance().open(frmНортап::windowName()));
        QVERIFY(c);
        QVERIFY(frmНавигатор::find()->MoveToCode(alpha));
        c->cmdUpdate()->click();
        QVERIFY(c->isEditing());
        c->setText(0, q("Альфа-2"));

        QVERIFY2(server->restart(), qPrintable(server->error()));
        auto other = data::Database::open(f->testDb().conn());
        auto name = [&](qint64 point) { return test::pointValue(*other, point, q("Имя")).toString(); };
        other->exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                        .arg(other->quote(test::PointsTable), other->quote(q("Имя")), other->quote(q("Код"))),
                    {q("Бета-2"), beta});
        c->cmdUpdate()->click();
        QVERIFY(!c->isEditing());
        QCOMPARE(f->dialogs.shown.size(), 0);
        QCOMPARE(name(alpha), q("Альфа-2"));
        QVERIFY2(statusText(f->main.get()).contains(q("Соединение с сервером потеряно… восстановлено")),
                 qPrintable(statusText(f->main.get())));
        QCOMPARE(f->db().reconnects(), 1);
        QVERIFY(frmНавигатор::find()->MoveToCode(beta));
        QCOMPARE(c->text(0), q("Бета-2"));

        c->cmdUpdate()->click();
        QVERIFY(c->isEditing());
        c->setText(0, q("Бета-3"));
        data::Database::setReconnectWait(300);
        QVERIFY(server->stopForce());
        c->cmdUpdate()->click();
        QVERIFY(c->isEditing());
        QCOMPARE(c->text(0), q("Бета-3"));
        QCOMPARE(f->dialogs.shown.size(), 1);
        QVERIFY2(statusText(f->main.get()).contains(q("Соединение с сервером потеряно…")),
                 qPrintable(statusText(f->main.get())));
        QVERIFY2(server->start(), qPrintable(server->error()));
        other = data::Database::open(f->testDb().conn());
        QCOMPARE(name(beta), q("Бета-2"));
        c->cmdUpdate()->click();
        QVERIFY(!c->isEditing());
        QCOMPARE(f->dialogs.shown.size(), 1);
        QCOMPARE(name(beta), q("Бета-3"));
        f.reset();
    }

    // Made again, the connection's windows show what the register holds now, on the same point.
    void windowsReadAgain() {
        const qint64 alpha = test::addPoint(f->db(), q("Альфа"));
        test::addPoint(f->db(), q("Бета"));
        QVERIFY(f->openMainWindow());
        WindowRegistry::instance().open(frmНавигатор::windowName());
        auto *c = dynamic_cast<frmНортап *>(WindowRegistry::instance().open(frmНортап::windowName()));
        QVERIFY(c);
        QVERIFY(frmНавигатор::find()->MoveToCode(alpha));
        QCOMPARE(c->text(0), q("Альфа"));
        {
            // Another copy renames it meanwhile.
            auto other = data::Database::open(f->testDb().conn());
            other->exec(
                QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                    .arg(other->quote(test::PointsTable), other->quote(q("Имя")), other->quote(q("Код"))),
                {q("Альфа-3"), alpha});
        }
        QVERIFY(f->db().reconnect());
        QTRY_COMPARE(c->text(0), q("Альфа-3"));
        QVERIFY(!c->isEditing());
    }
};

QTEST_MAIN(TestUiReconnect)
#include "test_ui_reconnect.moc"

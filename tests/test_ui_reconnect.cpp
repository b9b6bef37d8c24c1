// The register's shared folder goes away under a working copy while the point card is being edited:
// the save is refused and said so, the edit stays on the screen, the status bar tells of the loss
// and of its end, and the same save goes through once the folder is back.

#include "points/Navigator.h"
#include "points/PointCard.h"
#include "shell/MainWindow.h"
#include "support/MainFixture.h"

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
    std::unique_ptr<test::MainFixture> f;
    int wait = 0;

  private slots:
    void init() {
        wait = data::Database::reconnectWait();
        f = std::make_unique<test::MainFixture>(data::Engine::SQLite, test::MainFixture::WindowLater);
    }
    void cleanup() {
        f.reset();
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

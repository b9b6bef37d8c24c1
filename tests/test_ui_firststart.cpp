// The main window on its first start and after: the first start shows the navigator and the card
// whole inside a window that lies within the screen; a stored placement comes back exactly, and a
// single value missing from it is filled by its default.
//
// Run on screens of several sizes: the offscreen platform takes the screen from a file
// (QT_QPA_PLATFORM=offscreen:configfile=...), NORTAP_TEST_SCREEN says which size to expect. The
// first layout is tried on each engine, PostgreSQL through a user's own server account.

#include "data/Demo.h"
#include "data/ServerAccounts.h"
#include "forms/RecordWindow.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Session.h"
#include "forms/core/Twips.h"
#include "shell/MainWindow.h"
#include "shell/core/UserSettings.h"
#include "support/PointFixtures.h"
#include "support/TempSettings.h"
#include "support/TestDb.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>
#include <map>

using namespace nortap;

// Lets Placement be a test data column. It stands at global scope, as Qt requires, and before the
// first use of the type in addColumn.
Q_DECLARE_METATYPE(frmMain::Placement)

class FirstStartTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestDb> t_;
    // The first layout on each engine: the card's boxes are sized from what each one reports.
    std::map<data::Engine, std::unique_ptr<test::TestDb>> engines_;
    std::unique_ptr<data::Database> account_;
    // New for each test, unlike the database, so one test's stored placement cannot reach the
    // next.
    std::unique_ptr<test::TempSettings> settings_;
    ScriptedDialogs dialogs_;

    std::unique_ptr<frmMain> loaded(data::Database *db = nullptr) {
        auto m = std::make_unique<frmMain>(db ? *db : t_->db());
        m->Form_Load();
        m->show();
        if (!QTest::qWaitForWindowExposed(m.get())) return nullptr;
        QCoreApplication::processEvents();
        return m;
    }
    static QRect onScreen(QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }
    static QRect frameOnScreen(const QString &name) {
        QMdiSubWindow *f = WindowRegistry::frameOf(WindowRegistry::instance().find(name));
        return f && f->isVisible() ? onScreen(f) : QRect();
    }
    static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    static void store(const QMap<QString, QString> &values) {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            SaveSetting(SectionSettings, it.key(), it.value());
    }

  private slots:
    void initTestCase() {
        // WIDTHxHEIGHT in device pixels, and -PERCENT for a scaled screen.
        const QString expected = qEnvironmentVariable("NORTAP_TEST_SCREEN");
        const QScreen *sc = QGuiApplication::primaryScreen();
        const double ratio = sc->devicePixelRatio();
        const QSize screen = sc->size() * ratio;
        if (!expected.isEmpty()) {
            QCOMPARE(QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()),
                     expected.section('-', 0, 0));
            QCOMPARE(qRound(ratio * 100), expected.contains('-') ? expected.section('-', 1).toInt() : 100);
        }
        t_ = std::make_unique<test::TestDb>();
        data::demo::fill(t_->db(), 20, t_->folder() + QStringLiteral("/Кроки"));
        for (data::Engine e : test::engines()) {
            if (e == data::Engine::SQLite) continue;
            auto d = std::make_unique<test::TestDb>(e);
            data::demo::fill(d->db(), 20, d->folder() + QStringLiteral("/Кроки"));
            // As an office works: through the user's own server account.
            data::secureRegister(d->db());
            const qint64 admin = test::firstUser(d->db());
            data::setServerPassword(d->db(), admin, QStringLiteral("пароль"));
            account_ = data::openAsUser(d->db().conn(), data::userRoleName(d->db(), admin),
                                        QStringLiteral("пароль"));
            engines_[e] = std::move(d);
        }
        setDialogs(&dialogs_);
    }
    void cleanupTestCase() {
        setDialogs(nullptr);
        account_.reset();
        engines_.clear();
        t_.reset();
    }
    data::Database &db(data::Engine e) { return e == data::Engine::SQLite ? t_->db() : *account_; }
    void init() {
        settings_ = std::make_unique<test::TempSettings>();
        Session &s = session();
        s = Session{};
        s.CurrentUserCode = QString::number(
            t_->db().scalar(QStringLiteral("SELECT min(\"Код\") FROM \"Пользователи\"")).toLongLong());
        s.CurrentUserName = QStringLiteral("admin");
        s.WorkPlace = 1;
        s.IsAdministrator = true;
    }
    void cleanup() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settings_.reset();
    }

    void firstStartShowsTheNavigatorAndTheCardWhole_data() { test::addEngineRows<data::Engine>(); }
    void firstStartShowsTheNavigatorAndTheCardWhole() {
        QFETCH(data::Engine, engine);
        data::Database::setCurrent(&db(engine));
        auto m = loaded(&db(engine));
        QVERIFY(m);
        const QRect navigator = frameOnScreen(QStringLiteral("frmНавигатор"));
        const QRect card = frameOnScreen(QStringLiteral("frmНортап"));
        QVERIFY(!navigator.isEmpty());
        QVERIFY(!card.isEmpty());
        const QRect area = onScreen(m->mdiArea()->viewport());
        QVERIFY2(area.contains(navigator), qPrintable(QStringLiteral("navigator %1,%2 %3x%4 outside %5x%6")
                                                          .arg(navigator.x())
                                                          .arg(navigator.y())
                                                          .arg(navigator.width())
                                                          .arg(navigator.height())
                                                          .arg(area.width())
                                                          .arg(area.height())));
        QVERIFY2(area.contains(card), qPrintable(QStringLiteral("card %1,%2 %3x%4 outside %5x%6")
                                                     .arg(card.x())
                                                     .arg(card.y())
                                                     .arg(card.width())
                                                     .arg(card.height())
                                                     .arg(area.width())
                                                     .arg(area.height())));
        // The card's record bar and buttons whole on the screen, "Изменить" and "Список" among them.
        auto *cardWindow = dynamic_cast<forms::RecordWindowBase *>(
            WindowRegistry::instance().find(QStringLiteral("frmНортап")));
        QVERIFY(cardWindow);
        for (QWidget *w : std::initializer_list<QWidget *>{cardWindow->Data1Bar(), cardWindow->cmdUpdate(),
                                                           cardWindow->cmdGrid(), cardWindow->cmdAdd()})
            if (w && w->isVisible()) QVERIFY2(area.contains(onScreen(w)), qPrintable(w->objectName()));
        // No scroll bars: nothing of the two lies outside.
        QVERIFY(!m->mdiArea()->horizontalScrollBar()->isVisible());
        QVERIFY(!m->mdiArea()->verticalScrollBar()->isVisible());
        QVERIFY(available().contains(m->frameGeometry()));
        // Never smaller than the defaults of a stored placement.
        QVERIFY(m->width() >= twipsToPixels(6500, m->logicalDpiX()));
        QVERIFY(m->height() >= twipsToPixels(6500, m->logicalDpiY()));

        // Closed where it opened: stored as it is, and the next start opens it the same.
        const frmMain::Placement first = m->placementTwips();
        const QRect geometry = m->geometry();
        QVERIFY(m->close());
        m.reset();
        QCOMPARE(GetSetting(SectionSettings, QStringLiteral("MainWidth")), QString::number(first.width));
        QCOMPARE(GetSetting(SectionSettings, QStringLiteral("MainHeight")), QString::number(first.height));
        m = loaded(&db(engine));
        QVERIFY(m);
        QCOMPARE(m->geometry(), geometry);
    }

    // Stored by a user who moved or sized the window: exactly that, however small or large.
    void aStoredPlacementIsRestoredExactly_data() {
        QTest::addColumn<frmMain::Placement>("stored");
        // Smaller than the default 6500 each way, so a minimum size applied to stored values would
        // show here.
        QTest::newRow("small") << frmMain::Placement{1500, 1200, 4000, 3000};
        QTest::newRow("the defaults") << frmMain::Placement{1000, 1000, 6500, 6500};
        // At 96 dpi this is 900 by 600 pixels, placed 10 pixels from the top and left.
        QTest::newRow("most of the screen") << frmMain::Placement{150, 150, 13500, 9000};
    }
    void aStoredPlacementIsRestoredExactly() {
        QFETCH(frmMain::Placement, stored);
        // Written before loaded(), as the placement is read while the window starts.
        store({{QStringLiteral("MainLeft"), QString::number(stored.left)},
               {QStringLiteral("MainTop"), QString::number(stored.top)},
               {QStringLiteral("MainWidth"), QString::number(stored.width)},
               {QStringLiteral("MainHeight"), QString::number(stored.height)}});
        auto m = loaded();
        QVERIFY(m);
        const double dx = m->logicalDpiX(), dy = m->logicalDpiY();
        // In Qt x() and y() give the corner of the frame, while width() and height() leave the
        // frame out. The stored values are held to that same mix.
        QCOMPARE(m->x(), twipsToPixels(stored.left, dx));
        QCOMPARE(m->y(), twipsToPixels(stored.top, dy));
        QCOMPARE(m->width(), twipsToPixels(stored.width, dx));
        QCOMPARE(m->height(), twipsToPixels(stored.height, dy));
        QVERIFY(m->close());
        // The stored numbers must survive an untouched window. At 96 dpi a pixel is 15 twips, so
        // 4000 twips are 266.67 pixels; rounding and converting back would give 3990 or 4005, not
        // 4000.
        for (const auto &[key, value] :
             {std::pair{"MainLeft", stored.left}, std::pair{"MainTop", stored.top},
              std::pair{"MainWidth", stored.width}, std::pair{"MainHeight", stored.height}})
            QCOMPARE(GetSetting(SectionSettings, QString::fromUtf8(key)), QString::number(value));
    }

    // Closed maximised: the placement it had before is stored in the same keys, and the next start
    // shows it maximised again over that placement.
    void theMaximisedStateIsKept() {
        const frmMain::Placement stored{1500, 1200, 9000, 7500};
        store({{QStringLiteral("MainLeft"), QString::number(stored.left)},
               {QStringLiteral("MainTop"), QString::number(stored.top)},
               {QStringLiteral("MainWidth"), QString::number(stored.width)},
               {QStringLiteral("MainHeight"), QString::number(stored.height)}});
        auto m = loaded();
        QVERIFY(m);
        QVERIFY(!m->isMaximized());
        const QRect normal = m->geometry();
        m->showMaximized();
        QTRY_VERIFY(m->isMaximized());
        QVERIFY(m->close());
        m.reset();
        QCOMPARE(GetSetting(SectionSettings, QStringLiteral("MainMaximized")), QStringLiteral("1"));
        for (const auto &[key, value] :
             {std::pair{"MainLeft", stored.left}, std::pair{"MainTop", stored.top},
              std::pair{"MainWidth", stored.width}, std::pair{"MainHeight", stored.height}})
            QCOMPARE(GetSetting(SectionSettings, QString::fromUtf8(key)), QString::number(value));
        m = loaded();
        QVERIFY(m);
        QVERIFY(m->isMaximized());
        m->showNormal();
        QTRY_COMPARE(m->geometry(), normal);
        // Closed as a normal window: no longer maximised.
        QVERIFY(m->close());
        QCOMPARE(GetSetting(SectionSettings, QStringLiteral("MainMaximized")), QStringLiteral("0"));
    }

    // One value lost or spoilt: the others stand, and its default fills the gap.
    void aSingleMissingValueTakesItsDefault_data() {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("spoilt"); // written instead of the value, or nothing
        // Each key gets two rows: one with the value removed, one with "abc" in its place.
        for (const char *key : {"MainLeft", "MainTop", "MainWidth", "MainHeight"}) {
            QTest::newRow(key) << QString::fromUtf8(key) << QString();
            QTest::newRow((QByteArray(key) + " no number").constData())
                << QString::fromUtf8(key) << QStringLiteral("abc");
        }
    }
    void aSingleMissingValueTakesItsDefault() {
        QFETCH(QString, missing);
        QFETCH(QString, spoilt);
        QMap<QString, QString> values = {{QStringLiteral("MainLeft"), QStringLiteral("1500")},
                                         {QStringLiteral("MainTop"), QStringLiteral("1200")},
                                         {QStringLiteral("MainWidth"), QStringLiteral("9000")},
                                         {QStringLiteral("MainHeight"), QStringLiteral("7500")}};
        // An empty spoilt means that the key is not written at all. init() gave the test fresh
        // settings, so no older value can stand in for it.
        if (spoilt.isEmpty())
            values.remove(missing);
        else
            values[missing] = spoilt;
        store(values);
        auto m = loaded();
        QVERIFY(m);
        const double dx = m->logicalDpiX(), dy = m->logicalDpiY();
        // A Placement made without arguments carries the defaults, so the test repeats no numbers
        // of its own.
        const frmMain::Placement defaults;
        // For the key under test this gives the default, for the others the stored number. With
        // MainWidth missing, the width comes from defaults.width while MainLeft stays 1500. The
        // key is compared first, so "abc" is never converted.
        auto expected = [&](const char *key, int def) {
            return missing == QLatin1String(key) ? def : values.value(QString::fromUtf8(key)).toInt();
        };
        QCOMPARE(m->x(), twipsToPixels(expected("MainLeft", defaults.left), dx));
        QCOMPARE(m->y(), twipsToPixels(expected("MainTop", defaults.top), dy));
        QCOMPARE(m->width(), twipsToPixels(expected("MainWidth", defaults.width), dx));
        QCOMPARE(m->height(), twipsToPixels(expected("MainHeight", defaults.height), dy));
    }
};

QTEST_MAIN(FirstStartTest)
#include "test_ui_firststart.moc"

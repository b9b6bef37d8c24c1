// The shell's logic without windows: settings store, login lookup, work places, the attempt limit,
// the online flag, twips, the bouncing pictures and the help book.
#include "forms/core/Session.h"
#include "forms/core/Twips.h"
#include "shell/core/Bounce.h"
#include "shell/core/HelpBook.h"
#include "shell/core/Login.h"
#include "shell/core/OnlineFlag.h"
#include "shell/core/Translations.h"
#include "shell/core/UserSettings.h"
#include "support/TempSettings.h"
#include "support/TestDb.h"

#include <QThread>
#include <QtTest>

using namespace nortap;
using data::Engine;

// Lets an Engine pass through the QVariant-based test tables, so that QFETCH(Engine, engine) can
// read what addEngineRows puts in. The macro specialises a Qt template and therefore has to stand
// outside every namespace.
Q_DECLARE_METATYPE(data::Engine)

namespace {
// Puts a user straight into the table and returns the new key. The values pair with the column
// names by position, so both lists must change together. The defaults give a foreman (access 2)
// who is not working and has no last point.
qint64 addUser(data::Database &db, const QString &name, const QVariant &access = 2, bool online = false,
               const QVariant &point = QVariant()) {
    return db.insertReturningKey(QStringLiteral("Пользователи"),
                                 {QStringLiteral("Имя"), QStringLiteral("Допуск"), QStringLiteral("Работает"),
                                  QStringLiteral("Точка")},
                                 {name, access, online, point});
}
// A NULL flag reads as false here, so this cannot tell an empty flag from a cleared one.
bool online(data::Database &db, qint64 code) {
    return db.scalar(QStringLiteral("SELECT \"Работает\" FROM \"Пользователи\" WHERE \"Код\" = ?"), {code})
        .toBool();
}
// The folder must exist already, since QFile does not create it. A failing QVERIFY leaves only
// this helper: the test is marked failed, yet its caller goes on. The text is flushed when f goes
// out of scope.
void writeFile(const QString &path, const QByteArray &text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}
} // namespace

// Qt Test runs each private slot as a test, once for every row when a slot of the same name ending
// in _data supplies them. Databases, settings files and folders are made inside the tests, so
// these do not depend on each other's order. Two things outlive a test: session(), which the login
// test resets before use, and the help folder, which the last test puts back.
class ShellCoreTest : public QObject {
    Q_OBJECT

  private slots:
    void settingsLiveUnderTheApplicationKeyInNestedSections() {
        // Has to be made before the first settings call and stay alive to the end, as the calls
        // below write into its file.
        test::TempSettings ts;
        QVERIFY(!HasSetting(SectionUser, QStringLiteral("SysName")));
        QCOMPARE(GetSetting(SectionSettings, QStringLiteral("MainLeft"), QStringLiteral("1000")),
                 QStringLiteral("1000"));
        // The blanks around the name are deliberate: the store must give back exactly what it was
        // given, so any trimming is up to the caller.
        SaveSetting(SectionUser, QStringLiteral("SysName"), QStringLiteral("  Иванов "));
        SaveSetting(SectionSettings, QStringLiteral("MainLeft"), QStringLiteral("1500"));
        QCOMPARE(GetSetting(SectionUser, QStringLiteral("SysName")), QStringLiteral("  Иванов "));
        QVERIFY(QFileInfo::exists(ts.file()));
        // Reads the file past GetSetting, which would agree with SaveSetting even if both used a
        // wrong key. This pins the full path: application key, version, section, name.
        QSettings raw(ts.file(), QSettings::IniFormat);
        QCOMPARE(raw.value(QStringLiteral("НОРТАП/Ver 1.0/Settings/MainLeft")).toString(),
                 QStringLiteral("1500"));
        QCOMPARE(raw.value(QStringLiteral("НОРТАП/Ver 1.0/USER/SysName")).toString(),
                 QStringLiteral("  Иванов "));
    }

    void trimsBlanksOnly_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("none") << "Петров"
                              << "Петров";
        QTest::newRow("around") << "  Петров   "
                                << "Петров";
        QTest::newRow("inside kept") << " Петров Иван "
                                     << "Петров Иван";
        // Tells trimBlanks from QString::trimmed(), which would drop the tab as well.
        QTest::newRow("tab kept") << "\tПетров"
                                  << "\tПетров";
        QTest::newRow("only blanks") << "   "
                                     << "";
    }
    void trimsBlanksOnly() {
        QFETCH(QString, typed);
        QFETCH(QString, trimmed);
        QCOMPARE(trimBlanks(typed), trimmed);
    }

    // The access is kept as a QVariant because empty, fractional and text values have to be tried
    // too; each of those gives place 0.
    void workPlaceFromAccess_data() {
        QTest::addColumn<QVariant>("access");
        QTest::addColumn<int>("place");
        QTest::newRow("administrator") << QVariant(1) << 1;
        QTest::newRow("foreman") << QVariant(2) << 2;
        QTest::newRow("zero") << QVariant(0) << 0;
        // A small number without a named place is passed on as it is, not turned into 0.
        QTest::newRow("other small number") << QVariant(7) << 7;
        QTest::newRow("empty") << QVariant() << 0;
        // Narrowed to a byte without a range check, -1 would come out as 255.
        QTest::newRow("negative") << QVariant(-1) << 0;
        QTest::newRow("beyond a byte") << QVariant(256) << 0;
        // QVariant::toInt() would round 1.5 to 2 and make this user a foreman, so the conversion
        // must notice the fraction.
        QTest::newRow("fraction") << QVariant(1.5) << 0;
        QTest::newRow("text") << QVariant(QStringLiteral("x")) << 0;
    }
    void workPlaceFromAccess() {
        QFETCH(QVariant, access);
        QFETCH(int, place);
        QCOMPARE(int(workPlaceOf(access)), place);
    }

    // count() both records a failure and answers whether another try is allowed, so it may be
    // called only once per failure. It answers true for failures 1 to 3 and false from the fourth
    // on, with no return to true afterwards.
    void threeFailuresAreReportedTheFourthEnds() {
        FailedAttempts a;
        QVERIFY(a.count());
        QVERIFY(a.count());
        QVERIFY(a.count());
        QCOMPARE(a.value(), 3);
        QVERIFY(!a.count());
        QVERIFY(!a.count());
    }

    void findsUsersByName_data() { test::addEngineRows<Engine>(); }
    void findsUsersByName() {
        QFETCH(Engine, engine);
        test::TestDb t(engine);
        auto &db = t.db();
        const qint64 first = addUser(db, QStringLiteral("Сидоров"));
        // Differs from the first user only in case, so a search that ignores case has two
        // candidates. The cases below expect the one added first, whichever way the name is typed.
        addUser(db, QStringLiteral("сидоров"));
        const qint64 latin = addUser(db, QStringLiteral("Smith"));
        // Quotes and an SQL comment sign in a name must be compared as plain text; a query with
        // the name pasted in would break on them.
        const qint64 quote = addUser(db, QStringLiteral("O'Brien\"; --"));
        // A code of 0 stands for nobody found. The misses show that the whole name must match: not
        // a beginning of it, not a longer text, and a typed % is no wildcard. The hit in capitals
        // needs case folding for Cyrillic, which SQLite's built-in lower() does for ASCII letters
        // only.
        struct Case {
            QString typed;
            qint64 code;
        } cases[] = {
            {QStringLiteral("Сидоров"), first},  {QStringLiteral("  СИДОРОВ "), first},
            {QStringLiteral("smith"), latin},    {QStringLiteral("O'Brien\"; --"), quote},
            {QStringLiteral("Сидор"), 0},        {QStringLiteral("Сидоров%"), 0},
            {QStringLiteral("Сидоров Иван"), 0}, {QString(), 0},
        };
        for (const Case &c : cases) {
            const auto row = findUserByName(db, c.typed);
            QCOMPARE(row ? row->code : 0, c.code);
        }
    }

    void loginFillsTheValuesAndRemembersTheUser() {
        test::TempSettings ts;
        // The session is shared by the whole process; without a fresh one, values left by an
        // earlier test could satisfy the checks.
        session() = Session{};
        // The stored name is Петров and the typed one differs in case and blanks, so the checks
        // below show that the typed form is kept, in the session and in the settings alike.
        completeLogin({42, QStringLiteral("Петров"), 1, QVariant()}, QStringLiteral(" петров "));
        QCOMPARE(session().CurrentUserCode, QStringLiteral("42"));
        QCOMPARE(session().CurrentUserName, QStringLiteral(" петров "));
        QCOMPARE(int(session().WorkPlace), 1);
        QVERIFY(session().IsAdministrator);
        // The user's point is empty, which the session holds as 0.
        QCOMPARE(session().LastPointCode, 0);
        QCOMPARE(GetSetting(SectionUser, QStringLiteral("SysName")), QStringLiteral(" петров "));
        QCOMPARE(GetSetting(SectionUser, QStringLiteral("SysKodName")), QStringLiteral("42"));
        // A second login over the first, without a reset: the administrator's right must be taken
        // away again, not merely left unset.
        completeLogin({43, QStringLiteral("Бригадир"), 2, 17}, QStringLiteral("Бригадир"));
        QVERIFY(!session().IsAdministrator);
        QCOMPARE(session().LastPointCode, 17);
        QSettings raw(ts.file(), QSettings::IniFormat);
        // Both logins wrote the same two keys, so two logins leave two entries and not four.
        QCOMPARE(raw.allKeys().size(), 2); // nothing but the two user keys, never a password
    }

    void onlineFlag_data() { test::addEngineRows<Engine>(); }
    // The steps build on each other, so their order matters. The flags of me, other and third
    // start as 1, 1, 0; the refusal leaves them so; third's claim gives 1, 1, 1; the claim made
    // alone gives 1, 0, 0; other's claim from NULL gives 1, 1, 0; clearing mine gives 0, 1, 0.
    void onlineFlag() {
        QFETCH(Engine, engine);
        test::TestDb t(engine);
        auto &db = t.db();
        const qint64 me = addUser(db, QStringLiteral("Иванов"), 2, true);
        const qint64 other = addUser(db, QStringLiteral("Петров"), 2, true);
        const qint64 third = addUser(db, QStringLiteral("Сидоров"), 2, false);

        // Another copy has the database open: stale flags stay, the flagged user is refused.
        const auto refused = claimOnlineFlag(db, me, true, QStringLiteral("Main.mdb"));
        // An empty result means the claim succeeded, a text is the refusal. QVERIFY leaves the
        // test on failure, so the text below is read only when there is one.
        QVERIFY(refused);
        QCOMPARE(*refused,
                 QStringLiteral("В сети уже работает пользователь с именем Иванов\nЗайдите в программу "
                                "с другой фамилией или закройте файл Main.mdb."));
        QVERIFY(online(db, me));
        QVERIFY(online(db, other));
        // ...a user without the flag is accepted and the others are left alone.
        QVERIFY(!claimOnlineFlag(db, third, true, QStringLiteral("Main.mdb")));
        QVERIFY(online(db, third));
        QVERIFY(online(db, other));

        // Nobody else has it open: every flag is cleared first, then only the own one is set.
        QVERIFY(!claimOnlineFlag(db, me, false, QStringLiteral("Main.mdb")));
        QVERIFY(online(db, me));
        QVERIFY(!online(db, other));
        QVERIFY(!online(db, third));

        // An empty flag counts as not working.
        db.exec(QStringLiteral("UPDATE \"Пользователи\" SET \"Работает\" = NULL WHERE \"Код\" = ?"), {other});
        // In SQL a comparison such as flag = false is neither true nor false for NULL, so a claim
        // resting on that alone would pass over this row.
        QVERIFY(!claimOnlineFlag(db, other, true, QStringLiteral("Main.mdb")));
        QVERIFY(online(db, other));

        clearOnlineFlag(db, me);
        QVERIFY(!online(db, me));
        QVERIFY(online(db, other));
    }

    // Two copies of one user past the login at the same moment: one of them is refused. Copy A has
    // set the flag and not yet committed when copy B claims; B waits for A and must not win too.
    // (SQLite takes its write lock first, so there B cannot even start its claim meanwhile.)
    void twoCopiesClaimingAtOnce() {
        if (!test::engines().contains(Engine::PostgreSQL)) QSKIP("needs NORTAP_TEST_PG");
        test::TestDb t(Engine::PostgreSQL);
        // The flag starts cleared, so only copy A's update can be the cause of a refusal.
        const qint64 me = addUser(t.db(), QStringLiteral("Иванов"), 2, false);
        auto a = data::Database::open(t.conn());
        // The open transaction keeps A's lock on the user's row until the commit below; that is
        // what B has to wait for.
        a->begin();
        a->exec(QStringLiteral("UPDATE \"Пользователи\" SET \"Работает\" = ? WHERE \"Код\" = ?"), {true, me});
        // Written by B's thread and read here only after wait(), so neither variable needs a lock.
        std::optional<QString> refusal;
        QString error;
        QThread *b = QThread::create([&] {
            try {
                // B needs a connection of its own, both to be a separate session for the server
                // and because a Qt SQL connection may be used only in the thread that made it.
                auto own = data::Database::open(t.conn());
                refusal = claimOnlineFlag(*own, me, true, QStringLiteral("Main.mdb"));
            } catch (const data::DbError &e) {
                // An exception leaving the thread's function would end the whole program, so its
                // text is carried over and checked in the main thread.
                error = e.text();
            }
        });
        b->start();
        // until B waits for A's row (or is done already)
        for (int i = 0; i < 2000 && !b->isFinished(); ++i) {
            // pg_locks shows the present locks even inside A's open transaction, so polling over
            // A's connection sees B begin to wait without letting the row go. The loop's sleeps
            // add up to 10 seconds at most (2000 times 5 ms), so a B that never waits cannot hang
            // the test.
            if (a->scalar(QStringLiteral("SELECT count(*) FROM pg_locks WHERE NOT granted")).toInt() > 0)
                break;
            QThread::msleep(5);
        }
        // Releases the row with the flag already true. B must decide by this committed state, not
        // by the cleared flag it could see before waiting.
        a->commit();
        b->wait();
        // Only after wait(): destroying a QThread that is still running aborts the program.
        delete b;
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(refusal);
        QVERIFY(online(t.db(), me));
    }

    void lastPointIsStoredAndErrorsAreSwallowed() {
        test::TestDb t;
        const qint64 me = addUser(t.db(), QStringLiteral("Иванов"));
        storeLastPoint(t.db(), me, 1234);
        QCOMPARE(t.db()
                     .scalar(QStringLiteral("SELECT \"Точка\" FROM \"Пользователи\" WHERE \"Код\" = ?"), {me})
                     .toLongLong(),
                 1234);
        // 0 is the session's value for no last point. An empty column would read as 0 here too.
        storeLastPoint(t.db(), me, 0);
        QCOMPARE(t.db()
                     .scalar(QStringLiteral("SELECT \"Точка\" FROM \"Пользователи\" WHERE \"Код\" = ?"), {me})
                     .toLongLong(),
                 0);
        // Makes the next store fail in the database. There is no try around it, so an exception
        // getting out of storeLastPoint would fail the test.
        t.db().execDirect(QStringLiteral("DROP TABLE \"Пользователи\""));
        storeLastPoint(t.db(), me, 5); // no table at all: nothing escapes
    }

    void twipsFollowTheResolution_data() {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("twips");
        QTest::addColumn<int>("pixels");
        QTest::newRow("96 dpi: 15 twips a pixel") << 96.0 << 1500 << 100;
        // An inch has 1440 twips, so pixels are twips * dpi / 1440. Here that is 66.67, and 67
        // shows rounding to the nearest where truncation would give 66.
        QTest::newRow("96 dpi default left") << 96.0 << 1000 << 67;
        QTest::newRow("120 dpi") << 120.0 << 6500 << 542;
        QTest::newRow("144 dpi") << 144.0 << 1440 << 144;
        QTest::newRow("zero") << 96.0 << 0 << 0;
        QTest::newRow("negative position") << 96.0 << -150 << -10;
    }
    void twipsFollowTheResolution() {
        QFETCH(double, dpi);
        QFETCH(int, twips);
        QFETCH(int, pixels);
        QCOMPARE(twipsToPixels(twips, dpi), pixels);
        // pixels -> twips -> pixels is exact, so a placement restored and stored again stays put
        QCOMPARE(twipsToPixels(pixelsToTwips(pixels, dpi), dpi), pixels);
    }

    void picturesBounceAtTheEdges_data() {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("stepX");
        QTest::addColumn<int>("stepY");
        QTest::addColumn<int>("newLeft");
        QTest::addColumn<int>("newStepX");
        QTest::addColumn<int>("newStepY");
        // area 0,0 10000 x 8000
        QTest::newRow("inside") << 1000 << 1000 << 1000 << 100 << 100 << 1100 << 100 << 100;
        // The picture moves first and is tested afterwards: 8900 + 100 + 1000 is 10000, which
        // touches the edge without passing it, so the step stays.
        QTest::newRow("reaches the right edge exactly")
            << 8900 << 1000 << 1000 << 100 << 100 << 9000 << 100 << 100;
        // 8950 + 100 + 1000 is 10050, past 10000, so stepX turns. The position is not pulled back
        // to the edge; it stays at 9050 until the next move.
        QTest::newRow("crosses the right edge") << 8950 << 1000 << 1000 << 100 << 100 << 9050 << -100 << 100;
        QTest::newRow("crosses the left edge") << 50 << 1000 << 1000 << -100 << 100 << -50 << 100 << 100;
        QTest::newRow("crosses the bottom") << 1000 << 6950 << 1000 << 100 << 100 << 1100 << 100 << -100;
        QTest::newRow("crosses the top") << 1000 << 50 << 1000 << 100 << -100 << 1100 << 100 << 100;
        // Each axis is judged by itself, so both steps turn in the same move.
        QTest::newRow("corner") << 8950 << 6950 << 1000 << 100 << 100 << 9050 << -100 << -100;
        // After the move the picture sticks out on both sides: left is -600 and the right side is
        // at 19400. The left edge asks for a positive step and the right one for a negative, and
        // the negative must remain.
        QTest::newRow("larger than the area: right and bottom win")
            << -500 << -500 << 20000 << -100 << -100 << -600 << -100 << -100;
    }
    void picturesBounceAtTheEdges() {
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(int, size);
        QFETCH(int, stepX);
        QFETCH(int, stepY);
        QFETCH(int, newLeft);
        QFETCH(int, newStepX);
        QFETCH(int, newStepY);
        BouncingPicture p{left, top, size, size, stepX, stepY};
        bounce(p, {0, 0, 10000, 8000});
        QCOMPARE(p.left, newLeft);
        QCOMPARE(p.stepX, newStepX);
        QCOMPARE(p.stepY, newStepY);
    }

    void aPictureTurnedAtAnEdgeComesBackInside() {
        // The steps are left to the type's defaults. The first check needs a stepX above 50 to get
        // past the edge; the turned step then brings the picture back to 8950.
        BouncingPicture p{8950, 3000, 1000, 1000};
        const Area a{0, 0, 10000, 8000};
        bounce(p, a);
        QVERIFY(p.left + p.width > a.width);
        bounce(p, a);
        QVERIFY(p.left + p.width <= a.width);
    }

    void helpBookReadsContentsAndIndex() {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("a.html")), "<html>a</html>");
        writeFile(dir.filePath(QStringLiteral("b.html")), "<html>b</html>");
        // The pages are written before the book because loading refuses entries whose page does
        // not exist. Mind the sides of the bar: a topic has the page first and then its title, a
        // keyword has the word first and then the page.
        writeFile(dir.filePath(HelpFileName), "# comment\n\nhome: a.html\n"
                                              "topic: a.html | Первый\ntopic: b.html | Второй\n"
                                              "keyword: Пароль | b.html#p\nkeyword: вход | a.html\n"
                                              "keyword: пароль, смена | b.html\n");
        QString error;
        const auto book = HelpBook::load(dir.filePath(HelpFileName), &error);
        QVERIFY2(book, qPrintable(error));
        QCOMPARE(book->home, QStringLiteral("a.html"));
        QCOMPARE(book->contents.size(), 2);
        QCOMPARE(book->contents[1].title, QStringLiteral("Второй"));
        // Nothing typed lists the whole index.
        QCOMPARE(book->matching(QString()).size(), 3);
        QCOMPARE(book->matching(QStringLiteral("ПАР")).size(), 2);
        QCOMPARE(book->matching(QStringLiteral("ПАР")).first().target, QStringLiteral("b.html#p"));
        // вход contains the letter but does not begin with it.
        QCOMPARE(book->matching(QStringLiteral("х")).size(), 0); // prefixes, not substrings
        QCOMPARE(book->pathOf(QStringLiteral("b.html#p")), dir.filePath(QStringLiteral("b.html")));
    }

    // The search box finds words of the text too, section by section; F1 finds a window's topic.
    void helpBookSearchesTheTextAndKnowsTheWindows() {
        QTemporaryDir dir;
        // The page has text before any anchor, a section marked by an a name inside its heading
        // and one marked by an id on the heading. Both marks must yield a target with a fragment.
        writeFile(dir.filePath(QStringLiteral("a.html")),
                  "<html><head><title>Точки</title></head><body><h1>Точки</h1><p>Общий текст.</p>\n"
                  "<h2><a name=\"exp\"></a>Выгрузка</h2><p>Формат <b>DXF</b> и &laquo;CSV&raquo;.</p>\n"
                  "<h2 id=\"map\">Схема</h2><p>Масштаб\nсхемы, формат экрана.</p></body></html>");
        writeFile(dir.filePath(HelpFileName), "topic: a.html | Точки\nkeyword: схема | a.html#map\n"
                                              "window: frmСхема | a.html#map\n");
        QString error;
        const auto book = HelpBook::load(dir.filePath(HelpFileName), &error);
        QVERIFY2(book, qPrintable(error));
        auto targets = [&](const char *typed) {
            // Keeps the order and any repeats of the results, so the comparisons below check both.
            QStringList r;
            for (const HelpKeyword &k : book->search(QString::fromUtf8(typed)))
                r << k.target;
            return r;
        };
        QCOMPARE(targets("dxf"), QStringList{QStringLiteral("a.html#exp")});
        QCOMPARE(targets("«csv»"), QStringList{QStringLiteral("a.html#exp")}); // entities read as text
        QCOMPARE(targets("ФОРМАТ"),
                 (QStringList{QStringLiteral("a.html#exp"), QStringLiteral("a.html#map")}));
        QCOMPARE(targets("формат экрана"), QStringList{QStringLiteral("a.html#map")}); // every word
        QCOMPARE(targets("масштаб схемы"), QStringList{QStringLiteral("a.html#map")}); // across a line end
        // the keyword first, and its section not again
        QCOMPARE(targets("схем"), QStringList{QStringLiteral("a.html#map")});
        // The lower-case spelling is that of the index entry; the section's heading has a capital.
        // So the hit comes from the index.
        QCOMPARE(book->search(QStringLiteral("схем")).first().word, QStringLiteral("схема"));
        QCOMPARE(targets("нет такого"), QStringList());
        QCOMPARE(targets(""), QStringList{QStringLiteral("a.html#map")}); // the index alone
        // A hit in the text is named by its section's heading and then the page's title.
        QCOMPARE(book->search(QStringLiteral("dxf")).first().word, QStringLiteral("Выгрузка — Точки"));
        // Text ahead of the first anchor leads to the page itself, without a fragment.
        QCOMPARE(book->search(QStringLiteral("общий")).first().target, QStringLiteral("a.html"));
        QCOMPARE(book->topicOf(QStringLiteral("frmСхема")), QStringLiteral("a.html#map"));
        // A window the book does not list still gets a page. This book has no home line, so it is
        // its only topic.
        QCOMPARE(book->topicOf(QStringLiteral("frmДругое")), QStringLiteral("a.html"));
    }

    void russianEnvironment_data() {
        QTest::addColumn<QStringList>("variables"); // NAME=value
        QTest::addColumn<bool>("russian");
        QTest::newRow("nothing set") << QStringList{} << false;
        QTest::newRow("C") << QStringList{"LANG=C"} << false;
        QTest::newRow("English") << QStringList{"LANG=en_US.UTF-8"} << false;
        QTest::newRow("Russian") << QStringList{"LANG=ru_RU.UTF-8"} << true;
        QTest::newRow("Russian of Ukraine") << QStringList{"LANG=ru_UA.UTF-8"} << true;
        // The language code has to be compared up to its end, or rue would pass for ru.
        QTest::newRow("not a prefix") << QStringList{"LANG=rue_UA"} << false;
        QTest::newRow("LC_ALL wins") << QStringList{"LANG=ru_RU.UTF-8", "LC_ALL=C"} << false;
        QTest::newRow("LC_ALL Russian") << QStringList{"LANG=C", "LC_ALL=ru_RU.UTF-8"} << true;
        // One category set to another language is enough to make the environment not Russian,
        // whatever LANG says.
        QTest::newRow("English dates") << QStringList{"LANG=ru_RU.UTF-8", "LC_TIME=en_GB.UTF-8"} << false;
        QTest::newRow("English messages") << QStringList{"LANG=ru_RU.UTF-8", "LC_MESSAGES=C"} << false;
        // The reverse case: a category's own variable goes before LANG, so LANG=C no longer counts
        // once these three are set.
        QTest::newRow("every category Russian")
            << QStringList{"LANG=C", "LC_TIME=ru_RU", "LC_NUMERIC=ru_RU", "LC_MESSAGES=ru_RU.UTF-8"} << true;
    }
    void russianEnvironment() {
        QFETCH(QStringList, variables);
        QFETCH(bool, russian);
        QHash<QByteArray, QByteArray> env;
        for (const QString &v : variables)
            env.insert(v.section(QLatin1Char('='), 0, 0).toLatin1(),
                       v.section(QLatin1Char('='), 1).toLatin1());
        // The lookup is handed in, so the result does not depend on the machine's own locale. A
        // name missing from the hash gives an empty value, just as an unset variable would.
        QCOMPARE(environmentIsRussian([&](const char *name) { return env.value(name); }), russian);
    }

    // Each row has one defect, and a.html is there for all of them, so the refusal can be put down
    // to that defect. The target gone.html#y shows that the page is looked for without its
    // fragment.
    void helpBookRefusesBrokenFiles_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("missing page") << QByteArray("topic: gone.html | Нет\n");
        QTest::newRow("keyword to a missing page")
            << QByteArray("topic: a.html | A\nkeyword: x | gone.html#y\n");
        QTest::newRow("unknown line") << QByteArray("topic: a.html | A\nпросто текст\n");
        QTest::newRow("window topic on a missing page")
            << QByteArray("topic: a.html | A\nwindow: frmСхема | gone.html\n");
        QTest::newRow("topic without title") << QByteArray("topic: a.html\n");
        QTest::newRow("no pages") << QByteArray("# nothing\n");
    }
    void helpBookRefusesBrokenFiles() {
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("a.html")), "<html>a</html>");
        writeFile(dir.filePath(HelpFileName), text);
        QString error;
        QVERIFY(!HelpBook::load(dir.filePath(HelpFileName), &error));
        QVERIFY(!error.isEmpty());
    }

    void theShippedHelpIsComplete() {
        // the copy the build puts next to the program
        QString build = qEnvironmentVariable("NORTAP_BINARY_DIR");
        // Without the variable the build folder is taken to be the parent of the one holding the
        // test program.
        if (build.isEmpty()) build = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
        const QString file = locateHelpFile(build);
        QVERIFY(!file.isEmpty());
        QString error;
        const auto book = HelpBook::load(file, &error);
        QVERIFY2(book, qPrintable(error));
        QVERIFY(book->contents.size() >= 6);
        for (const char *word : {"пароль", "навигатор", "справочники", "секретность", "документ", "заставка",
                                 "схема", "экспорт", "DXF", "CSV", "F1"})
            QVERIFY2(!book->matching(QString::fromUtf8(word)).isEmpty(), word);
        // words of the text, not only the index
        for (const char *word : {"координаты", "схема", "масштаб", "Ctrl+Q", "QGIS", "слое"})
            QVERIFY2(book->search(QString::fromUtf8(word)).size() >
                         book->matching(QString::fromUtf8(word)).size(),
                     word);
        QVERIFY(book->windows.contains(QStringLiteral("frmСхема")));
        // every anchor an index entry names is there
        for (const auto &k : book->index) {
            const qsizetype hash = k.target.indexOf(QLatin1Char('#'));
            // An entry without a fragment points to a whole page, so it has no anchor to look for.
            if (hash < 0) continue;
            QFile f(book->pathOf(k.target));
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Only the name="..." form counts here: an anchor given as an id, though the search
            // understands it, would fail this check.
            const QString anchor = QStringLiteral("name=\"%1\"").arg(k.target.mid(hash + 1));
            QVERIFY2(QString::fromUtf8(f.readAll()).contains(anchor), qPrintable(k.target));
        }
    }

    void helpIsLookedForNextToTheProgram() {
        QTemporaryDir app;
        QCOMPARE(locateHelpFile(app.path()), QString());
        // writeFile cannot create the folder itself.
        QDir(app.path()).mkpath(QStringLiteral("help"));
        // The page x does not exist, which does no harm: locating the file does not load the book.
        writeFile(app.filePath(QStringLiteral("help/") + HelpFileName), "home: x\n");
        QCOMPARE(locateHelpFile(app.path()), app.filePath(QStringLiteral("help/") + HelpFileName));
        QTemporaryDir other;
        // A folder set this way replaces the place next to the program. This one is empty, so
        // nothing is found although the program's own help is still there.
        setHelpFolder(other.path());
        QCOMPARE(locateHelpFile(app.path()), QString());
        // An empty name brings the usual place back. It must be done before the test ends, since
        // the setting holds for the whole process.
        setHelpFolder(QString());
        QCOMPARE(locateHelpFile(app.path()), app.filePath(QStringLiteral("help/") + HelpFileName));
    }
};

// Starts a QCoreApplication without a GUI, so no display is needed; applicationDirPath() above
// relies on that object. The moc file is included below because the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(ShellCoreTest)
#include "test_shell_core.moc"

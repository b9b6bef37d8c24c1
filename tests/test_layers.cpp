// The folders of src/ point one way: data <- forms <- {points, directories, users, documents} <- shell.
// A file may include its own folder and the layers below it, never one beside or above; the parts
// that run without a display (data, */core) include nothing that needs one.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// A new window folder must be added here. Otherwise allowedFrom() returns an empty list for it,
// and refusal() then skips the layer check for its files.
const QStringList WindowFolders{QStringLiteral("points"), QStringLiteral("directories"),
                                QStringLiteral("users"), QStringLiteral("documents")};

// The layer folder of a path below src/ ("points/core/Pictures.h" -> "points").
QString folderOf(const QString &path) {
    // A path without a slash comes back whole: "main.cpp" gives "main.cpp", which is the name of
    // no layer.
    return path.section(QLatin1Char('/'), 0, 0);
}
// All of data counts as core. Elsewhere the second path part decides: "forms/core/Session.h" is
// core, while "forms/RecordWindow.h" has "RecordWindow.h" in that place and is not.
bool isCore(const QString &path) {
    return path.startsWith(QLatin1String("data/")) ||
           path.section(QLatin1Char('/'), 1, 1) == QLatin1String("core");
}

// The folders a file in `from` may include from.
QStringList allowedFrom(const QString &from) {
    if (from == QLatin1String("data")) return {QStringLiteral("data")};
    if (from == QLatin1String("forms")) return {QStringLiteral("data"), QStringLiteral("forms")};
    if (WindowFolders.contains(from)) return {QStringLiteral("data"), QStringLiteral("forms"), from};
    if (from == QLatin1String("shell"))
        return QStringList{QStringLiteral("data"), QStringLiteral("forms"), QStringLiteral("shell")} +
               WindowFolders;
    // To refusal() an empty list means no limit, not that nothing is allowed.
    return {}; // admin and main.cpp: anything the linker lets them use
}

// Why `file` (below src/) may not include `target` (below src/), or nothing when it may.
QString refusal(const QString &file, const QString &target) {
    const QString from = folderOf(file), to = folderOf(target);
    const QStringList allowed = allowedFrom(from);
    // For "documents/Card.cpp" including "users/Users.h" the list is data, forms, documents. It
    // lacks "users", so the include is refused with that list in the message.
    if (!allowed.isEmpty() && !allowed.contains(to))
        return QStringLiteral("%1 includes %2: %3 may use only %4")
            .arg(file, target, from, allowed.join(QStringLiteral(", ")));
    // This catches what the folder check lets through: "forms/core/Pictures.cpp" may use its own
    // folder forms, yet "forms/Controls.h" lies outside core.
    if (isCore(file) && !isCore(target))
        return QStringLiteral("%1 includes %2: a part without a display includes a window").arg(file, target);
    return {};
}

// The macro must expand to a string literal, because it is joined to "/src" at compile time.
QString sourceRoot() {
    return QStringLiteral(NORTAP_SOURCE_DIR "/src");
}

} // namespace

class TestLayers : public QObject {
    Q_OBJECT

  private slots:
    // The paths are only examples and need not exist, since refusal() looks at the text of a path
    // and never at the disk.
    void rule_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("data from shell") << "data/Schema.cpp"
                                         << "shell/core/Login.h" << false;
        QTest::newRow("data from forms") << "data/Secrecy.cpp"
                                         << "forms/core/Session.h" << false;
        QTest::newRow("data from data") << "data/Schema.cpp"
                                        << "data/Passwords.h" << true;
        QTest::newRow("forms from shell") << "forms/RecordWindow.cpp"
                                          << "shell/MainWindow.h" << false;
        QTest::newRow("forms from points") << "forms/DataGrid.cpp"
                                           << "points/PointCard.h" << false;
        QTest::newRow("points from shell") << "points/PointCard.cpp"
                                           << "shell/MainWindow.h" << false;
        QTest::newRow("directories from points") << "directories/Marks.cpp"
                                                 << "points/PointCard.h" << false;
        QTest::newRow("documents from users") << "documents/Card.cpp"
                                              << "users/Users.h" << false;
        QTest::newRow("points from forms") << "points/PointCard.cpp"
                                           << "forms/RecordWindow.h" << true;
        QTest::newRow("points from itself") << "points/PointCard.cpp"
                                            << "points/SecrecyMask.h" << true;
        QTest::newRow("shell from directories") << "shell/MainWindow.cpp"
                                                << "directories/Banks.h" << true;
        QTest::newRow("core from a window") << "forms/core/Pictures.cpp"
                                            << "forms/Controls.h" << false;
        QTest::newRow("core from core") << "shell/core/Login.cpp"
                                        << "forms/core/Session.h" << true;
    }
    void rule() {
        QFETCH(QString, file);
        QFETCH(QString, target);
        QFETCH(bool, allowed);
        QCOMPARE(refusal(file, target).isEmpty(), allowed);
    }

    void sourcesKeepTheLayers() {
        const QString root = sourceRoot();
        // A wrong root is reported by its path here, instead of as a puzzling file count below.
        QVERIFY2(QFileInfo(root).isDir(), qPrintable(QStringLiteral("no sources at ") + root));
        // Only quoted includes are matched, so Qt and standard headers in angle brackets are left
        // out. Without MultilineOption the ^ would match only at the start of the text, and later
        // includes would go unseen.
        static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""),
                                                QRegularExpression::MultilineOption);
        QStringList wrong;
        int files = 0;
        QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The relative path has forward slashes, which folderOf() and isCore() split on.
            const QString file = QDir(root).relativeFilePath(path);
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            ++files;
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = include.globalMatch(text); m.hasNext();) {
                const QString name = m.next().captured(1);
                // A name beside the file is its own folder; any other is written from src/.
                const QString beside = QFileInfo(path).dir().filePath(name);
                // Cleaning resolves the dots: "../Controls.h" in a file of forms/core becomes
                // "forms/Controls.h", so a relative spelling cannot hide a window from the core
                // check.
                const QString target =
                    QFileInfo::exists(beside) ? QDir(root).relativeFilePath(QDir::cleanPath(beside)) : name;
                // Refusals are gathered rather than failing at the first, so one run lists them
                // all.
                if (const QString why = refusal(file, target); !why.isEmpty()) wrong << why;
            }
        }
        // With no files read, the list of refusals would be empty and the test would pass without
        // checking anything.
        QVERIFY(files > 20);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestLayers)
#include "test_layers.moc"

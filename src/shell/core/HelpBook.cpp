/*
 * Finds the help file, reads it into a HelpBook and answers keyword searches. locateHelpFile gives
 * the path, load parses and checks the whole file, and matching then filters the sorted index. A
 * book is returned complete, with its pages present, or not at all.
 */
#include "HelpBook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace nortap {

namespace {
// A static inside the function is created on first use, so it does not depend on the
// initialisation order of other globals.
QString &helpFolderOverride() {
    static QString f;
    return f;
}

bool splitPair(const QString &text, QString *a, QString *b) {
    // Only the first bar separates: "a | b | c" gives "a" and "b | c".
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    if (bar < 0) return false;
    *a = text.left(bar).trimmed();
    *b = text.mid(bar + 1).trimmed();
    return !a->isEmpty() && !b->isEmpty();
}
} // namespace

// With the folder /opt/help, "start.html#password" becomes /opt/help/start.html; the anchor is cut
// because it is not part of a file name.
QString HelpBook::pathOf(const QString &target) const {
    QString file = target;
    const qsizetype hash = file.indexOf(QLatin1Char('#'));
    if (hash >= 0) file.truncate(hash);
    return QDir(folder).filePath(file);
}

std::optional<HelpBook> HelpBook::load(const QString &helpFilePath, QString *error) {
    QFile f(helpFilePath);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error =
                QStringLiteral("Не удается открыть файл справки %1: %2").arg(helpFilePath, f.errorString());
        return std::nullopt;
    }
    HelpBook book;
    book.folder = QFileInfo(helpFilePath).absolutePath();
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    int lineNo = 0;
    for (QString line : lines) {
        // Counted before blank lines and comments are skipped, so the number in an error text
        // matches what an editor shows.
        ++lineNo;
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // A line without a colon gets an empty kind, matches no branch below and is reported as
        // damaged.
        const QString kind = colon < 0 ? QString() : line.left(colon).trimmed();
        const QString rest = colon < 0 ? QString() : line.mid(colon + 1).trimmed();
        QString a, b;
        if (kind == QLatin1String("home") && !rest.isEmpty()) {
            // A later home line replaces an earlier one.
            book.home = rest;
        } else if (kind == QLatin1String("topic") && splitPair(rest, &a, &b)) {
            book.contents.append({a, b});
        } else if (kind == QLatin1String("keyword") && splitPair(rest, &a, &b)) {
            book.index.append({a, b});
        } else {
            if (error)
                *error =
                    QStringLiteral("Файл справки %1 поврежден (строка %2).").arg(helpFilePath).arg(lineNo);
            return std::nullopt;
        }
    }
    // Without a home line the first topic serves as the start page; a file with keywords alone is
    // refused.
    if (book.home.isEmpty() && !book.contents.isEmpty()) book.home = book.contents.first().file;
    if (book.home.isEmpty()) {
        if (error) *error = QStringLiteral("Файл справки %1 не содержит разделов.").arg(helpFilePath);
        return std::nullopt;
    }
    QStringList targets{book.home};
    for (const auto &t : book.contents)
        targets << t.file;
    for (const auto &k : book.index)
        targets << k.target;
    // Pages are checked once, at load, so a missing one shows up here and not when a reader opens
    // it.
    for (const QString &t : targets) {
        if (!QFileInfo::exists(book.pathOf(t))) {
            if (error) *error = QStringLiteral("Раздел справки %1 не найден.").arg(book.pathOf(t));
            return std::nullopt;
        }
    }
    // Stable, so that equal words keep their order from the file.
    std::stable_sort(book.index.begin(), book.index.end(), [](const HelpKeyword &x, const HelpKeyword &y) {
        return x.word.compare(y.word, Qt::CaseInsensitive) < 0;
    });
    return book;
}

QList<HelpKeyword> HelpBook::matching(const QString &typed) const {
    const QString t = typed.trimmed();
    QList<HelpKeyword> r;
    // Walks the index in order, so the result stays sorted.
    for (const auto &k : index)
        if (k.word.startsWith(t, Qt::CaseInsensitive)) r.append(k);
    return r;
}

QString locateHelpFile(const QString &applicationDir) {
    QStringList folders;
    // A folder that has been set replaces the standard places: if the file is not there, they are
    // not tried.
    if (!helpFolderOverride().isEmpty()) {
        folders << helpFolderOverride();
    } else {
        folders << QDir(applicationDir).filePath(QStringLiteral("help"))
                << QDir(applicationDir).filePath(QStringLiteral("../share/nortap/help"));
    }
    for (const QString &f : folders) {
        const QString path = QDir(f).filePath(HelpFileName);
        // cleanPath removes the "..": /opt/nortap/bin/../share/nortap/help becomes
        // /opt/nortap/share/nortap/help.
        if (QFileInfo::exists(path)) return QDir::cleanPath(path);
    }
    return {};
}

// Affects later searches only; a book already loaded keeps its own folder.
void setHelpFolder(const QString &folder) {
    helpFolderOverride() = folder;
}

} // namespace nortap

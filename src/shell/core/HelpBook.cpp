/*
 * Reads the help file into a HelpBook and answers lookups from memory afterwards. load() parses
 * the lines, settles the home page, checks that the named pages exist, cuts the pages into
 * sections and sorts the keywords, so a book it returns has a home and had its pages on disk at
 * that time. matching() filters the sorted keywords, and search() adds the sections whose text
 * fits. locateHelpFile() finds the file for load(), looking first at the folder that
 * setHelpFolder() keeps in a shared static.
 */
#include "HelpBook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace nortap {

namespace {
// A static inside the function is built at first use, so the override can be set from other static
// initialisers. The returned reference is also how setHelpFolder() writes it.
QString &helpFolderOverride() {
    static QString f;
    return f;
}

QString plainText(QString html) {
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // A tag becomes a blank, not nothing, so that "<td>a</td><td>b</td>" gives "a b" and not "ab".
    // Tags go before the entities are decoded, or the "<b>" written as "&lt;b&gt;" would be taken
    // for a tag and lost.
    html.replace(tags, QStringLiteral(" "));
    const struct {
        const char *entity;
        const char *text;
    } entities[] = {{"&laquo;", "«"}, {"&raquo;", "»"}, {"&nbsp;", " "},  {"&mdash;", "—"}, {"&ndash;", "–"},
                    {"&lt;", "<"},    {"&gt;", ">"},    {"&quot;", "\""}, {"&amp;", "&"}};
    // The order matters: "&amp;" is last, so "&amp;lt;" ends as the text "&lt;" and is not decoded
    // a second time into "<".
    for (const auto &e : entities)
        html.replace(QString::fromUtf8(e.entity), QString::fromUtf8(e.text));
    return html.replace(blanks, QStringLiteral(" ")).trimmed();
}

// A page cut at its headings; a heading's anchor (<a name> or id inside it) names its section.
QList<HelpSection> sectionsOf(const QString &page, const QString &html) {
    // The \1 makes the closing tag match the level of the opening one, and the lazy middle stops
    // at the first such tag.
    static const QRegularExpression heading(QStringLiteral("<h([1-6])[^>]*>(.*?)</h\\1>"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression anchor(QStringLiteral("(?:name|id)=\"([^\"]+)\""));
    static const QRegularExpression title(QStringLiteral("<title>(.*?)</title>"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QString pageTitle = plainText(title.match(html).captured(1));
    QList<HelpSection> r;
    qsizetype from = 0;
    QString target = page, name = pageTitle;
    // Files the text since the last cut under the target and name current at that moment, so it
    // must run before the loop changes them. A stretch without text gives no section.
    auto cut = [&](qsizetype to) {
        const QString text = plainText(html.mid(from, to - from));
        if (!text.isEmpty()) r.append({target, name, text.toCaseFolded()});
    };
    for (auto it = heading.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        cut(m.capturedStart());
        // The next section starts at the heading itself, so the heading's own words can be
        // searched too.
        from = m.capturedStart();
        const QString a = anchor.match(m.captured(0)).captured(1);
        const QString h = plainText(m.captured(2));
        target = a.isEmpty() ? page : page + QLatin1Char('#') + a;
        // A heading that repeats the page's title is not doubled: the result is "Начало работы",
        // not "Начало работы — Начало работы".
        name = h == pageTitle || h.isEmpty() ? pageTitle : h + QStringLiteral(" — ") + pageTitle;
    }
    cut(html.size());
    return r;
}

bool splitPair(const QString &text, QString *a, QString *b) {
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    // On false the outputs may be untouched or half filled; load() uses them only on true.
    if (bar < 0) return false;
    *a = text.left(bar).trimmed();
    *b = text.mid(bar + 1).trimmed();
    return !a->isEmpty() && !b->isEmpty();
}
} // namespace

QString HelpBook::pathOf(const QString &target) const {
    QString file = target;
    const qsizetype hash = file.indexOf(QLatin1Char('#'));
    if (hash >= 0) file.truncate(hash);
    // The result is absolute because load() stores the folder as an absolute path.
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
        // Counted before blank lines and remarks are skipped, so the number in the error text is
        // the one an editor shows, from 1.
        ++lineNo;
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // A line without a colon gets an empty kind, matches no branch below and is refused like
        // an unknown kind. Only the first colon splits, so the rest may hold others.
        const QString kind = colon < 0 ? QString() : line.left(colon).trimmed();
        const QString rest = colon < 0 ? QString() : line.mid(colon + 1).trimmed();
        QString a, b;
        if (kind == QLatin1String("home") && !rest.isEmpty()) {
            book.home = rest;
        } else if (kind == QLatin1String("topic") && splitPair(rest, &a, &b)) {
            book.contents.append({a, b});
        } else if (kind == QLatin1String("keyword") && splitPair(rest, &a, &b)) {
            book.index.append({a, b});
        } else if (kind == QLatin1String("window") && splitPair(rest, &a, &b)) {
            // A later line for the same window replaces the earlier one.
            book.windows.insert(a, b);
        } else {
            if (error)
                *error = QStringLiteral("Файл справки %1 поврежден (строка %2).")
                             .arg(helpFilePath, QString::number(lineNo));
            return std::nullopt;
        }
    }
    if (book.home.isEmpty() && !book.contents.isEmpty()) book.home = book.contents.first().file;
    if (book.home.isEmpty()) {
        if (error) *error = QStringLiteral("Файл справки %1 не содержит разделов.").arg(helpFilePath);
        return std::nullopt;
    }
    // Home and window topics are checked along with contents and keywords, so a dead link is
    // refused here and not when a reader follows it.
    QStringList targets{book.home};
    for (const auto &t : book.contents)
        targets << t.file;
    for (const auto &k : book.index)
        targets << k.target;
    for (const auto &w : std::as_const(book.windows))
        targets << w;
    for (const QString &t : targets) {
        if (!QFileInfo::exists(book.pathOf(t))) {
            if (error) *error = QStringLiteral("Раздел справки %1 не найден.").arg(book.pathOf(t));
            return std::nullopt;
        }
    }
    QStringList pages;
    for (const QString &t : std::as_const(targets)) {
        // "points.html#card" and "points.html#add" are one page; read twice, it would put its
        // sections into the book twice.
        const QString page = t.section(QLatin1Char('#'), 0, 0);
        if (!pages.contains(page)) pages << page;
    }
    for (const QString &page : std::as_const(pages)) {
        QFile p(book.pathOf(page));
        // A page that exists but cannot be opened does not fail the load; it just adds nothing to
        // the search.
        if (p.open(QIODevice::ReadOnly)) book.sections += sectionsOf(page, QString::fromUtf8(p.readAll()));
    }
    // Stable, so keywords equal but for letter case keep the order of the help file.
    std::stable_sort(book.index.begin(), book.index.end(), [](const HelpKeyword &x, const HelpKeyword &y) {
        return x.word.compare(y.word, Qt::CaseInsensitive) < 0;
    });
    return book;
}

QList<HelpKeyword> HelpBook::matching(const QString &typed) const {
    const QString t = typed.trimmed();
    QList<HelpKeyword> r;
    for (const auto &k : index)
        if (k.word.startsWith(t, Qt::CaseInsensitive)) r.append(k);
    return r;
}

QList<HelpKeyword> HelpBook::search(const QString &typed) const {
    QList<HelpKeyword> r = matching(typed);
    // Folded like HelpSection::text, so contains() can compare plainly. It also finds a word
    // inside a longer one.
    const QStringList words = typed.toCaseFolded().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // all_of is true for an empty list, so without this return a blank query would list the
    // sections as well.
    if (words.isEmpty()) return r;
    QStringList found;
    for (const auto &k : std::as_const(r))
        found << k.target;
    for (const HelpSection &s : sections) {
        // Targets are compared with their anchors: a keyword for "start.html" does not hide
        // "start.html#password". Headings without an anchor share the page as target, so such a
        // page shows only its first fitting section.
        if (found.contains(s.target)) continue;
        if (std::all_of(words.begin(), words.end(), [&](const QString &w) { return s.text.contains(w); })) {
            r.append({s.title, s.target});
            found << s.target;
        }
    }
    return r;
}

QString HelpBook::topicOf(const QString &windowName) const {
    return windows.value(windowName, home);
}

QString locateHelpFile(const QString &applicationDir) {
    QStringList folders;
    // A folder that was set is the only one tried; if the file is not there, the usual places are
    // not searched.
    if (!helpFolderOverride().isEmpty()) {
        folders << helpFolderOverride();
    } else {
        folders << QDir(applicationDir).filePath(QStringLiteral("help"))
                << QDir(applicationDir).filePath(QStringLiteral("../share/nortap/help"));
    }
    for (const QString &f : folders) {
        const QString path = QDir(f).filePath(HelpFileName);
        if (QFileInfo::exists(path)) return QDir::cleanPath(path);
    }
    return {};
}

void setHelpFolder(const QString &folder) {
    helpFolderOverride() = folder;
}

} // namespace nortap

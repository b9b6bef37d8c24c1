#pragma once
// The help of the program: a folder of HTML pages described by the help file "Нортап.hlp",
// a UTF-8 text with lines
//     home: contents.html
//     topic: start.html | Начало работы
//     keyword: пароль | start.html#password
//     window: frmНортап | points.html#card      (the topic F1 opens over that window)
// (blank lines and lines starting with # are ignored).

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace nortap {

inline const QString HelpFileName = QStringLiteral("Нортап.hlp");

struct HelpTopic {
    QString file; // relative to the folder, may carry #anchor
    QString title;
};

struct HelpKeyword {
    QString word;
    QString target;
};

// A part of a page under one heading, for the search in the text.
struct HelpSection {
    QString target; // page.html#anchor of its heading, or the page alone before the first one
    QString title;  // the heading, with the page's title after a dash
    QString text;   // the plain text, case-folded
};

struct HelpBook {
    QString folder;
    QString home;
    QList<HelpTopic> contents;
    QList<HelpKeyword> index;        // sorted by word, case-insensitively
    QHash<QString, QString> windows; // a window's objectName -> its topic
    QList<HelpSection> sections;     // of every page the contents and the index name

    // Reads the help file; a file that cannot be read or names a missing page gives an error text.
    static std::optional<HelpBook> load(const QString &helpFilePath, QString *error);
    // The keywords that start with the typed text (case-insensitive); all of them for an empty text.
    QList<HelpKeyword> matching(const QString &typed) const;
    // What the search box finds: the keywords that start with the text, then the sections whose
    // text holds every word typed, each as "heading — page" with its target. Sections a keyword
    // found already are not listed twice.
    QList<HelpKeyword> search(const QString &typed) const;
    // The topic of a window (by its objectName), or the home page.
    QString topicOf(const QString &windowName) const;
    // The absolute path of a target (without its anchor).
    QString pathOf(const QString &target) const;
};

// Where the help is looked for: the folder set by setHelpFolder, otherwise "help" next to the
// program, otherwise ../share/nortap/help. Returns the path of "Нортап.hlp", or empty.
QString locateHelpFile(const QString &applicationDir);
// Overrides the search (tests, a portable installation); an empty text restores it.
void setHelpFolder(const QString &folder);

} // namespace nortap

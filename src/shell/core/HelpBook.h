#pragma once
// The help of the program: a folder of HTML pages described by the help file "Нортап.hlp",
// a UTF-8 text with lines
//     home: contents.html
//     topic: start.html | Начало работы
//     keyword: пароль | start.html#password
// (blank lines and lines starting with # are ignored).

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

struct HelpBook {
    QString folder;
    QString home;
    QList<HelpTopic> contents;
    QList<HelpKeyword> index; // sorted by word, case-insensitively

    // Reads the help file; a file that cannot be read or names a missing page gives an error text.
    static std::optional<HelpBook> load(const QString &helpFilePath, QString *error);
    // The keywords that start with the typed text (case-insensitive); all of them for an empty text.
    QList<HelpKeyword> matching(const QString &typed) const;
    // The absolute path of a target (without its anchor).
    QString pathOf(const QString &target) const;
};

// Where the help is looked for: the folder set by setHelpFolder, otherwise "help" next to the
// program, otherwise ../share/nortap/help. Returns the path of "Нортап.hlp", or empty.
QString locateHelpFile(const QString &applicationDir);
// Overrides the search (tests, a portable installation); an empty text restores it.
void setHelpFolder(const QString &folder);

} // namespace nortap

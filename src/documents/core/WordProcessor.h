#pragma once
// Starting the word processor of the settings row on the point card's template.

#include "data/Database.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace nortap::documents {

inline const QString MergeMode = QStringLiteral("ДокументФорм");
inline const QString TemplateMode = QStringLiteral("ДокументРедакт");

inline const QString SettingsEmptyText =
    QStringLiteral("Таблица 'Настройка' пуста. Местонахождение шаблона не определено.");
inline const QString NoWordProcessorText =
    QStringLiteral("Путь WinWord.exe отсутствует в таблице 'Настройка'.");
inline const QString NoTemplateFolderText =
    QStringLiteral("Путь к шаблону документа отсутствует в таблице 'Настройка'.");
// The failed start; `stored` is the settings value as stored.
QString StartFailedText(const QString &stored);

// A template that is not there, in the user's words.
QString MissingTemplateText(const QString &path);

struct WordProcessorCall {
    QString refusal; // the message that stops it (the settings checks), or empty
    QString stored;  // Директория WinWord as stored
    QString program; // the program file to start
    QStringList arguments;
    QString templatePath; // the template the program is given or that is filled; empty: none found
    // The program runs no merge macro: the template is filled here into a new document, which
    // takes the template's place among the arguments.
    bool fill = false;
    // Editing a template of the installation: copied to this path first (the templates folder).
    QString copyTo;
};

// The settings checks in their order, then the program and its arguments: the template, and the
// start-up macro switch for a program that takes one (the merge or the template macro by mode).
// The stored value is the program's whole path, or a folder ending in a separator that holds
// Winword.exe (rows written on the other system); a bare name is looked for on PATH.
// Word gets the template of the other system (.doc) and its macros; any other program an ODT
// template (.odt, .ott) of the templates folder, else the installation's: filled for the merge,
// itself for editing.
WordProcessorCall PlanWordProcessor(data::Database &db, const QString &mode, const QString &startFolder);

// Starts a program detached, its arguments as separate items (never through a shell), with
// NORTAP_MERGE_FILE naming the merge file. Replaceable for tests; returns success.
using ProgramStarter =
    std::function<bool(const QString &program, const QStringList &arguments, const QString &mergeFile)>;
void setProgramStarter(ProgramStarter starter); // empty: the real one
bool StartProgram(const QString &program, const QStringList &arguments, const QString &mergeFile);

// PlanWordProcessor, its messages, the filled document or the template's copy, the start and its
// failure message. The document is filled with `values` (CardNames()) and written (mode 0600) into
// `documentsFolder` (empty: DocumentsFolder()). True when started.
bool StartWordProcessor(data::Database &db, const QString &mode, const QString &startFolder,
                        const QString &mergeFile, const QStringList &values = {},
                        const QString &documentsFolder = {});
// The filled document's path for a point of that name in a folder.
QString FilledDocumentPath(const QString &folder, const QString &pointName);

} // namespace nortap::documents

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

struct WordProcessorCall {
    QString refusal; // the message that stops it (the settings checks), or empty
    QString stored;  // Директория WinWord as stored
    QString program; // the program file to start
    QStringList arguments;
    QString templatePath;
};

// The settings checks in their order, then the program and its arguments: the template, and the
// start-up macro switch for a program that takes one (the merge or the template macro by mode).
// The stored value is the program's whole path, or a folder ending in a separator that holds
// Winword.exe (rows written on the other system); a bare name is looked for on PATH.
WordProcessorCall PlanWordProcessor(data::Database &db, const QString &mode, const QString &startFolder);

// Starts a program detached, its arguments as separate items (never through a shell), with
// NORTAP_MERGE_FILE naming the merge file. Replaceable for tests; returns success.
using ProgramStarter =
    std::function<bool(const QString &program, const QStringList &arguments, const QString &mergeFile)>;
void setProgramStarter(ProgramStarter starter); // empty: the real one
bool StartProgram(const QString &program, const QStringList &arguments, const QString &mergeFile);

// PlanWordProcessor, its messages, the start and its failure message. True when started.
bool StartWordProcessor(data::Database &db, const QString &mode, const QString &startFolder,
                        const QString &mergeFile);

} // namespace nortap::documents

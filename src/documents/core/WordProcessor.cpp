/*
 * Starts the word processor on the card template, for merging or for editing the template.
 * PlanWordProcessor reads the settings row and works out the program, template and arguments
 * without starting anything; StartWordProcessor carries the plan out and shows a message when it
 * is refused or the start fails. A filled `refusal` means the other fields of the plan are not
 * ready for use. Starts go through StartProgram, where a starter set by setProgramStarter takes
 * the place of the real one.
 */
#include "WordProcessor.h"

#include "MergeFile.h"
#include "Settings.h"
#include "data/RecordSet.h"
#include "forms/core/Dialogs.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace nortap::documents {

namespace {
// Shared by the whole process; while it is empty, StartProgram uses realStart.
ProgramStarter starter;

// A column that cannot be read looks like an empty one, so the user gets the same refusal as for a
// path not filled in.
QString textOf(const std::shared_ptr<data::RecordSet> &rs, const QString &column) {
    try {
        const QVariant v = rs->value(column);
        return v.isNull() ? QString() : v.toString();
    } catch (const data::DbError &) {
        return {};
    }
}

bool endsInSeparator(const QString &s) {
    return s.endsWith(QLatin1Char('/')) || s.endsWith(QLatin1Char('\\'));
}

enum class Kind { Word, Office, Other };

// The kind decides the form of the arguments. Word has to match exactly, but the office names
// match as beginnings, so "soffice.bin" and "libreoffice7" count as Office. Case does not matter.
Kind kindOf(const QString &program) {
    const QString name = QFileInfo(program).fileName().toLower();
    if (name == QLatin1String("winword.exe") || name == QLatin1String("winword")) return Kind::Word;
    for (const char *office : {"libreoffice", "soffice", "lowriter", "swriter", "openoffice"})
        if (name.startsWith(QLatin1String(office))) return Kind::Office;
    return Kind::Other;
}

// The template of the other system first; an office suite of this one keeps it as .odt or .ott.
QString templateIn(const QString &folder) {
    const QString doc = folder + QStringLiteral("Карточка нортапа.doc");
    if (QFileInfo(doc).isFile()) return doc;
    for (const char *ending : {".odt", ".ott"}) {
        const QString other = folder + QStringLiteral("Карточка нортапа") + QLatin1String(ending);
        if (QFileInfo(other).isFile()) return other;
    }
    // With no template found, the .doc path is returned all the same, so the plan still names a
    // file.
    return doc;
}

bool realStart(const QString &program, const QStringList &arguments, const QString &mergeFile) {
    const QFileInfo exe(program);
    // A bare name would be looked up in the current folder, not on PATH, which is why
    // PlanWordProcessor searches PATH beforehand.
    if (!exe.isFile() || !exe.isExecutable()) return false;
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    // The variable is added to a copy of the environment, so only the started program sees the
    // merge file's path.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(MergeFileVariable), mergeFile);
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    // The program outlives this one and is not waited for: true means it was started, not that it
    // opened the template.
    return p.startDetached();
}
} // namespace

// Takes the value as stored, not the resolved path, so the user sees what stands in the settings.
// "C:\Office\" is shown as "C:\Office\WinWord.exe", while "libreoffice" is shown unchanged.
QString StartFailedText(const QString &stored) {
    // The other system's rows name the folder of WinWord.exe; this one's name the program itself.
    const QString path =
        endsInSeparator(stored) || stored.isEmpty() ? stored + QStringLiteral("WinWord.exe") : stored;
    return QStringLiteral("Вызов WinWord неудачен.\nВозможно путь [") + path +
           QStringLiteral("] указан неверно.");
}

WordProcessorCall PlanWordProcessor(data::Database &db, const QString &mode, const QString &startFolder) {
    WordProcessorCall c;
    std::shared_ptr<data::RecordSet> rs;
    try {
        rs = data::RecordSet::openTable(SettingsTable, &db);
    } catch (const data::DbError &) {
    }
    // A table that could not be opened leaves `rs` null and ends in the same refusal as a table
    // without a row.
    if (!rs || !rs->hasCurrent()) {
        c.refusal = SettingsEmptyText;
        return c;
    }
    c.stored = textOf(rs, QStringLiteral("Директория WinWord"));
    if (c.stored.isEmpty()) {
        c.refusal = NoWordProcessorText;
        return c;
    }
    const QString folder = textOf(rs, QStringLiteral("Бланки"));
    if (folder.isEmpty()) {
        c.refusal = NoTemplateFolderText;
        return c;
    }
    const QString program = ResolvedPath(c.stored, startFolder);
    // Three forms of the stored value are told apart. A folder, "C:\Office\", gets the file name
    // added; a bare "libreoffice" is searched for on PATH and may become "/usr/bin/libreoffice"; a
    // full path is used as it is. A bare name not found stays bare.
    if (endsInSeparator(program))
        c.program = program + QStringLiteral("Winword.exe");
    else if (!program.contains(QLatin1Char('/')))
        c.program = QStandardPaths::findExecutable(program).isEmpty()
                        ? program
                        : QStandardPaths::findExecutable(program);
    else
        c.program = program;
    c.templatePath = templateIn(ResolvedPath(folder, startFolder));
    // Any mode other than MergeMode is treated as editing the template.
    const bool merge = mode == MergeMode;
    switch (kindOf(c.program)) {
    case Kind::Word:
        // Word's /m switch runs the macro named right after it, so the template has to contain
        // macros with these names.
        c.arguments = {c.templatePath, merge ? QStringLiteral("/mСлияние3") : QStringLiteral("/mШаблон")};
        break;
    case Kind::Office:
        // A new document made from the template for the merge, the template itself for editing.
        c.arguments = {merge ? QStringLiteral("-n") : QStringLiteral("-o"), c.templatePath};
        break;
    // Nothing is known of such a program's switches, so it gets the template alone and both modes
    // start it alike.
    case Kind::Other:
        c.arguments = {c.templatePath};
        break;
    }
    return c;
}

void setProgramStarter(ProgramStarter s) {
    starter = std::move(s);
}

bool StartProgram(const QString &program, const QStringList &arguments, const QString &mergeFile) {
    return starter ? starter(program, arguments, mergeFile) : realStart(program, arguments, mergeFile);
}

bool StartWordProcessor(data::Database &db, const QString &mode, const QString &startFolder,
                        const QString &mergeFile) {
    // The merge file is only passed on: it is neither written nor checked here, so the caller has
    // to have it ready before a merge.
    const WordProcessorCall c = PlanWordProcessor(db, mode, startFolder);
    if (!c.refusal.isEmpty()) {
        dialogs().message(c.refusal);
        return false;
    }
    if (StartProgram(c.program, c.arguments, mergeFile)) return true;
    dialogs().message(StartFailedText(c.stored));
    return false;
}

} // namespace nortap::documents

/*
 * Opens the card template in the word processor named in the settings, or fills it with a point's
 * values first. PlanWordProcessor reads the settings and decides on program, template and
 * arguments without starting or writing anything; a refusal in its result ends the matter.
 * StartWordProcessor then carries the plan out in a fixed order: check the program, check the
 * template, copy it if asked, fill and save the document, start the program. Each failure on that
 * way shows one message and returns false.
 */
#include "WordProcessor.h"

#include "CardDocument.h"
#include "MergeFile.h"
#include "Settings.h"
#include "data/Log.h"
#include "data/RecordSet.h"
#include "data/SilentSteps.h"
#include "forms/core/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace nortap::documents {

namespace {
ProgramStarter starter;

QString textOf(const std::shared_ptr<data::RecordSet> &rs, const QString &column) {
    try {
        const QVariant v = rs->value(column);
        return v.isNull() ? QString() : v.toString();
    } catch (const data::DbError &e) {
        NORTAP_PASSED_OVER(::nortap::log::documents, DocumentStep, e);
        return {};
    }
}

bool endsInSeparator(const QString &s) {
    return s.endsWith(QLatin1Char('/')) || s.endsWith(QLatin1Char('\\'));
}

enum class Kind { Word, Office, Other };

// The kind decides the arguments and who merges the data, by file name alone: /usr/bin/soffice is
// Office, Winword.exe is Word whatever its case. Office names match by their beginning, so a
// suffix such as a version number does no harm.
Kind kindOf(const QString &program) {
    const QString name = QFileInfo(program).fileName().toLower();
    if (name == QLatin1String("winword.exe") || name == QLatin1String("winword")) return Kind::Word;
    for (const char *office : {"libreoffice", "soffice", "lowriter", "swriter", "openoffice"})
        if (name.startsWith(QLatin1String(office))) return Kind::Office;
    return Kind::Other;
}

// The template of the other system first; an office suite of this one keeps it as .odt or .ott.
QString templateIn(const QString &folder) {
    // The name is joined without a separator, so the folder must end in one. When no template
    // exists the .doc path is returned all the same, so in the Word branch the template path is
    // not empty and the missing-template message is not reached.
    const QString doc = folder + QStringLiteral("Карточка нортапа.doc");
    if (QFileInfo(doc).isFile()) return doc;
    for (const char *ending : {".odt", ".ott"}) {
        const QString other = folder + QStringLiteral("Карточка нортапа") + QLatin1String(ending);
        if (QFileInfo(other).isFile()) return other;
    }
    return doc;
}

// An ODT template of the templates folder; empty when there is none.
QString odfTemplateIn(const QString &folder) {
    for (const char *ending : {".odt", ".ott"}) {
        const QString path = folder + QStringLiteral("Карточка нортапа") + QLatin1String(ending);
        if (QFileInfo(path).isFile()) return path;
    }
    return {};
}

bool runnable(const QString &program) {
    const QFileInfo exe(program);
    return exe.isFile() && exe.isExecutable();
}

// The program runs detached and outlives this one. True means only that it was started, not that
// it opened the document.
bool realStart(const QString &program, const QStringList &arguments, const QString &mergeFile) {
    if (!runnable(program)) return false;
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(MergeFileVariable), mergeFile);
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    return p.startDetached();
}
} // namespace

QString MissingTemplateText(const QString &path) {
    return QStringLiteral("Шаблон документа '%1' не найден.").arg(QDir::toNativeSeparators(path));
}

// The point's name is cleaned together with the prefix: A/1 gives "Карточка нортапа A_1.odt". The
// same point gives the same path, so a new card replaces the earlier one.
QString FilledDocumentPath(const QString &folder, const QString &pointName) {
    return folder + QLatin1Char('/') + CardFileName(QStringLiteral("Карточка нортапа ") + pointName) +
           QStringLiteral(".odt");
}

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
    } catch (const data::DbError &e) {
        // Read as an empty table: refused below with the settings' message.
        NORTAP_PASSED_OVER(::nortap::log::documents, DocumentStep, e);
    }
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
    // ResolvedPath has already turned backslashes into slashes. A stored folder gets the program's
    // name added, a bare name such as libreoffice is searched on the PATH, and a full path is used
    // as it is. A bare name that is not found stays bare and is left for the runnable test in
    // StartWordProcessor to judge.
    if (endsInSeparator(program))
        c.program = program + QStringLiteral("Winword.exe");
    else if (!program.contains(QLatin1Char('/')))
        c.program = QStandardPaths::findExecutable(program).isEmpty()
                        ? program
                        : QStandardPaths::findExecutable(program);
    else
        c.program = program;
    const QString templates = ResolvedPath(folder, startFolder);
    const bool merge = mode == MergeMode;
    const Kind kind = kindOf(c.program);
    if (kind == Kind::Word) {
        c.templatePath = templateIn(templates);
        // Here the program does the merging through a start macro, so this branch returns before
        // the steps for filling and copying.
        c.arguments = {c.templatePath, merge ? QStringLiteral("/mСлияние3") : QStringLiteral("/mШаблон")};
        return c;
    }
    // No macro merges the data file here: the document is filled before the program starts.
    c.templatePath = odfTemplateIn(templates);
    if (c.templatePath.isEmpty()) {
        // This is the fallback when the templates folder holds neither .odt nor .ott; it may be
        // empty too, which StartWordProcessor reports as a missing template.
        c.templatePath = ShippedTemplatePath();
        // The installation's own is read-only: the office's copy in the templates folder is edited.
        if (!merge && !c.templatePath.isEmpty()) c.copyTo = templates + CardTemplateName;
    }
    // Filling belongs to merge mode and copying to the other, so one plan never asks for both.
    c.fill = merge;
    const QString given = c.copyTo.isEmpty() ? c.templatePath : c.copyTo;
    // An office suite opens a template (.ott) itself for editing, not a new document made from it.
    if (kind == Kind::Office && !merge)
        c.arguments = {QStringLiteral("-o"), given};
    else
        c.arguments = {given};
    return c;
}

void setProgramStarter(ProgramStarter s) {
    starter = std::move(s);
}

bool StartProgram(const QString &program, const QStringList &arguments, const QString &mergeFile) {
    return starter ? starter(program, arguments, mergeFile) : realStart(program, arguments, mergeFile);
}

bool StartWordProcessor(data::Database &db, const QString &mode, const QString &startFolder,
                        const QString &mergeFile, const QStringList &values, const QString &documentsFolder) {
    WordProcessorCall c = PlanWordProcessor(db, mode, startFolder);
    if (!c.refusal.isEmpty()) {
        dialogs().message(c.refusal);
        return false;
    }
    // With a replacement starter installed the program need not exist on this machine, so the file
    // test applies only to real starts.
    if (c.program.isEmpty() || (!starter && !runnable(c.program))) {
        dialogs().message(StartFailedText(c.stored));
        return false;
    }
    if (c.templatePath.isEmpty()) {
        QString folder;
        try {
            // The plan does not carry the templates folder, so the settings are read again, just
            // to name the expected place in the message.
            auto rs = data::RecordSet::openTable(SettingsTable, &db);
            folder = ResolvedPath(textOf(rs, QStringLiteral("Бланки")), startFolder);
        } catch (const data::DbError &e) {
            NORTAP_PASSED_OVER(::nortap::log::documents, DocumentStep, e);
        }
        dialogs().message(MissingTemplateText(folder + CardTemplateName));
        return false;
    }
    // The copy is made only when none is there, so changes the office has made to it survive later
    // starts.
    if (!c.copyTo.isEmpty() && !QFileInfo::exists(c.copyTo)) {
        QDir().mkpath(QFileInfo(c.copyTo).absolutePath());
        if (!QFile::copy(c.templatePath, c.copyTo)) {
            dialogs().message(QStringLiteral("Шаблон документа не скопирован в папку %1.")
                                  .arg(QDir::toNativeSeparators(QFileInfo(c.copyTo).absolutePath())));
            return false;
        }
        // The installation's file is read-only; its copy is the office's to change.
        QFile::setPermissions(c.copyTo, QFile::permissions(c.copyTo) | QFileDevice::WriteOwner);
    }
    if (c.fill) {
        QFile t(c.templatePath);
        const QByteArray bytes = t.open(QIODevice::ReadOnly) ? t.readAll() : QByteArray();
        QStringList v = values;
        // Padding to the number of card names gives each name a value and makes v[0] valid below,
        // even when the caller passes no values.
        v.resize(CardNames().size());
        // In the column order of MergeValues, 4 and 6 are the two picture paths.
        const FilledDocument d = FillOdt(bytes, CardNames(), v, {4, 6});
        const QString folder = documentsFolder.isEmpty() ? DocumentsFolder() : documentsFolder;
        const QString path = FilledDocumentPath(folder, v[0]);
        WriteFailure f;
        if (!d.error.isEmpty()) f.reason = d.error;
        // The tests run from left to right and stop at the first failure: a document with an error
        // is never written, and the folder is checked before the file goes into it. f holds the
        // reason of the step that failed.
        if (!d.error.isEmpty() || !EnsurePrivateFolder(folder, &f) || !WriteFileSafely(path, d.bytes, &f)) {
            dialogs().message(
                QStringLiteral("Документ %1 не записан: %2").arg(QDir::toNativeSeparators(path), f.reason));
            return false;
        }
        // The plan put the template last among the arguments; the filled document takes its place,
        // so the template itself is not opened.
        c.arguments.last() = path;
    }
    if (StartProgram(c.program, c.arguments, mergeFile)) return true;
    dialogs().message(StartFailedText(c.stored));
    return false;
}

} // namespace nortap::documents

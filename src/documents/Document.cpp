/*
 * Produces the point card and the inspection sheet as files and opens them. ProduceDocument writes
 * a merge file from the current point's values and starts the word processor; ProduceCardPdf and
 * ProduceInspectionSheet instead build HTML, lay it out in a QTextDocument and print it to PDF.
 * Whatever goes into the user's cards folder first passes prepareCardsFolder, which makes the
 * folders private and clears out other users' cards. writeDocument then stores the bytes and tells
 * the user of a failure itself, so callers just stop. The functions share the replaceable opener
 * and work on the current database.
 */
#include "Document.h"

#include "data/Database.h"
#include "data/Inspections.h"
#include "data/Log.h"
#include "data/Secrecy.h"
#include "data/SilentSteps.h"
#include "documents/core/CardDocument.h"
#include "documents/core/MergeFile.h"
#include "documents/core/WordProcessor.h"
#include "forms/RecordWindow.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Pictures.h"
#include "forms/core/Session.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QUrl>

namespace nortap::documents {

namespace {
// While this is empty, finished files go to openWithDesktop.
DocumentOpener opener;

NORTAP_REGISTER_COMMAND("Документ", [](const QString &mode) { ProduceDocument(mode); });
NORTAP_REGISTER_COMMAND("КарточкаPDF", [](const QString &) { ProduceCardPdf(); });

const QString CardWindow = QStringLiteral("frmНортап");

// The Код of the card's current point; the card is opened first when it is not.
qint64 currentPoint() {
    QWidget *w = WindowRegistry::instance().find(CardWindow);
    if (!w) w = WindowRegistry::instance().open(CardWindow);
    // The cast yields null both when no window could be opened and when the window is of another
    // type; either way the answer is 0, which stands for "no point".
    auto *card = dynamic_cast<forms::RecordWindowBase *>(w);
    if (!card) return 0;
    try {
        auto rs = card->recordset();
        // A missing recordset or one without a current record also gives 0, and so does an
        // exception below, so callers need not handle errors but do go on with point 0.
        return rs && rs->hasCurrent() ? rs->bookmark() : 0;
    } catch (const std::exception &e) {
        NORTAP_PASSED_OVER(::nortap::log::documents, DocumentStep, e);
        return 0;
    }
}

QStringList currentValues(data::Database &db) {
    const qint64 point = currentPoint();
    MergeContext ctx;
    try {
        ctx.clearance = data::CurrentClearance(db, session().userCode());
    } catch (const std::exception &e) {
        NORTAP_PASSED_OVER(::nortap::log::documents, Clearance, e);
        // If the clearance cannot be read, the card is still made, with this fixed level in place
        // of the user's.
        ctx.clearance = QStringLiteral("Откр");
    }
    ctx.pictureFolder = PictureFolder;
    ctx.startFolder = ApplicationFolder();
    return CardValues(db, point, ctx, QDate::currentDate());
}

// Writes into the documents folder; a failure is told with its reason. True when written.
bool writeDocument(const QString &path, const QByteArray &bytes) {
    WriteFailure f;
    // The second step runs only if the first succeeded, so f describes the step that failed.
    if (EnsurePrivateFolder(QFileInfo(path).absolutePath(), &f) && WriteFileSafely(path, bytes, &f))
        return true;
    // Denied access to the merge file itself is reported as the file being in use; any other path
    // or cause gets the general text with path and reason.
    dialogs().message(f.denied && path == MergeFilePath() ? MergeFileBusyText
                                                          : MergeFileFailedText(path, f.reason));
    return false;
}

// The cards of every program user of this desktop account, one folder each.
QString allCardsFolder() {
    return DocumentsFolder() + QStringLiteral("/cards");
}

// Removes the cards other program users of this desktop account left, and those written before
// cards were kept apart: they hold the coordinates of another clearance.
void removeOthersCards(const QString &mine) {
    const QString root = DocumentsFolder();
    // Only files lying directly in the documents folder are matched here; the per-user folders
    // below it are dealt with in the next loop.
    for (const QFileInfo &fi : QDir(root).entryInfoList({QStringLiteral("*.pdf"), QStringLiteral("*.odt")},
                                                        QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(fi.absoluteFilePath());
    // Hidden and System are asked for because QDir otherwise leaves out hidden entries and broken
    // links, which would then stay behind.
    for (const QFileInfo &fi :
         QDir(allCardsFolder())
             .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        // The user's own folder is kept with its contents; everything else under the cards folder
        // goes, stray files included. Both sides are made absolute so that the comparison does not
        // depend on how the path was written.
        if (fi.absoluteFilePath() == QFileInfo(mine).absoluteFilePath()) continue;
        // A link is removed, never followed.
        if (fi.isDir() && !fi.isSymLink())
            QDir(fi.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(fi.absoluteFilePath());
    }
}

// The user's cards folder, private, the other users' cards gone; false (told) when it cannot be made.
bool prepareCardsFolder(QString *folder) {
    *folder = CardsFolder();
    WriteFailure f;
    // Made from the outside in, each level private before the next is created in it. The clearing
    // runs only once the user's own folder exists.
    if (EnsurePrivateFolder(DocumentsFolder(), &f) && EnsurePrivateFolder(allCardsFolder(), &f) &&
        EnsurePrivateFolder(*folder, &f)) {
        removeOthersCards(*folder);
        return true;
    }
    dialogs().message(MergeFileFailedText(*folder, f.reason));
    return false;
}

// A heading at the foot of a page with its picture on the next goes over with the picture.
void keepHeadingsWithPictures(QTextDocument &doc) {
    // Without a page height there are no pages to compare, and the division in pageOf would have
    // no meaning.
    const double page = doc.pageSize().height();
    if (page <= 0) return;
    // A line that does not fit is moved down within its block: the block starts on the page before.
    auto pageOf = [&](const QTextBlock &b, bool end) {
        const QRectF r = doc.documentLayout()->blockBoundingRect(b);
        // With pages 1000 high, a block from 960 to 1300 starts on page 0 and ends on page 1. The
        // 1 taken off keeps a block that ends exactly at 1000 on page 0, as 999 / 1000 gives 0.
        return int((end ? r.bottom() - 1 : r.top()) / page);
    };
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QTextBlock next = b.next();
        // QTextDocument stores an inline image as the object replacement character, so this finds
        // a block with text directly followed by one with a picture.
        if (!next.isValid() || b.text().isEmpty() || !next.text().contains(QChar::ObjectReplacementCharacter))
            continue;
        // The heading's start is compared with the picture's end, since the top of a picture moved
        // over still reads as the earlier page. A heading at 900 and a picture block from 940 to
        // 1500 give 0 and 1, so the heading gets a break.
        if (pageOf(b, false) == pageOf(next, true)) continue;
        QTextCursor c(b);
        QTextBlockFormat f = c.blockFormat();
        // The break pushes down all that follows, and later blocks are measured at their new
        // places; this is why the walk goes from first to last.
        f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        c.setBlockFormat(f);
    }
}

// The document as an A4 PDF.
QByteArray printPdf(QTextDocument &doc, const QString &title, bool headingsWithPictures) {
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    writer.setTitle(title);
    writer.setCreator(applicationTitle());
    // Laid out on the page it is printed on, so that where the pages break is known here.
    const QRectF paint = writer.pageLayout().paintRectPixels(writer.resolution());
    // Converts the writer's pixels into layout units. At 96 and 1200 dpi the factor is 0.08, so
    // the printable 170 x 257 mm, about 8031 x 12142 pixels, become a page of about 642 x 971.
    const double scale =
        double(doc.documentLayout()->paintDevice() ? doc.documentLayout()->paintDevice()->logicalDpiY()
                                                   : 96) /
        writer.resolution();
    // Must come before the headings are checked and before print(): a document that already has a
    // page size is printed with its own pagination, so the breaks found here are the ones on
    // paper.
    doc.setPageSize(paint.size() * scale);
    if (headingsWithPictures) keepHeadingsWithPictures(doc);
    doc.print(&writer);
    // print() ends its painter before returning, which completes the PDF, so the bytes are whole
    // although the writer still exists.
    return pdf;
}

// The desktop's viewer: xdg-open, which ends with an error code when nothing opens the file.
bool openWithDesktop(const QString &path) {
    // True from this function means only that the viewer was launched. With xdg-open, a later
    // failure is told by the handlers below, after the caller has moved on.
    const QString xdg = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdg.isEmpty()) return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    // Runs on after this function returns, so it belongs to the application; whichever handler
    // sees its end deletes it.
    auto *p = new QProcess(qApp);
    p->setProgram(xdg);
    p->setArguments({path});
    p->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(p, &QProcess::finished, p, [p, path](int code, QProcess::ExitStatus status) {
        p->deleteLater();
        if (status != QProcess::NormalExit || code != 0) dialogs().message(NotOpenedText(path));
    });
    QObject::connect(p, &QProcess::errorOccurred, p, [p, path](QProcess::ProcessError e) {
        // A process that fails to start never emits finished(), so it is cleaned up and reported
        // here. Other errors are left to finished(), or a crash would be reported twice.
        if (e != QProcess::FailedToStart) return;
        p->deleteLater();
        dialogs().message(NotOpenedText(path));
    });
    p->start();
    return true;
}
} // namespace

void setDocumentOpener(DocumentOpener o) {
    opener = std::move(o);
}

QString CardsFolder() {
    data::Database *db = data::Database::current();
    // The folder depends on both connection and user code, so the same user on another database
    // gets another folder. The line break keeps the parts apart: "ab" with "c" and "a" with "bc"
    // give different hashes.
    const QByteArray who =
        (db ? db->conn().displayName() : QString()).toUtf8() + '\n' + session().CurrentUserCode.toUtf8();
    // The first 16 hex digits of the hash make a name of plain letters and digits, whatever
    // characters the connection name or user code contains.
    return allCardsFolder() + QLatin1Char('/') +
           QString::fromLatin1(QCryptographicHash::hash(who, QCryptographicHash::Sha256).toHex().left(16));
}

void RemoveOtherUsersCards() {
    removeOthersCards(CardsFolder());
}

QString NotOpenedText(const QString &path) {
    return QStringLiteral("Карточка записана в файл %1, но открыть её не удалось.")
        .arg(QDir::toNativeSeparators(path));
}

void ProduceDocument(const QString &mode) {
    data::Database *db = data::Database::current();
    if (!db) return;
    const QStringList values = currentValues(*db);
    // The merge file takes only the first MergeColumnCount values, while the word processor step
    // gets the whole list. After a failed write nothing is started, or it would work on the file
    // of an earlier point.
    if (!writeDocument(MergeFilePath(), MergeFileBytes(values.mid(0, MergeColumnCount)))) return;
    QString folder;
    // Only merging needs the cards folder; in other modes the folder stays empty and the other
    // users' cards are not touched here.
    if (mode == MergeMode && !prepareCardsFolder(&folder)) return;
    StartWordProcessor(*db, mode, ApplicationFolder(), MergeFilePath(), values, folder);
}

QString ProduceCardPdf() {
    data::Database *db = data::Database::current();
    if (!db) return {};
    const QStringList values = currentValues(*db);
    QTextDocument doc;
    QString pictures[2];
    for (int i : {0, 1}) {
        // Columns 4 and 6 of the card values hold the paths of the two pictures. An empty path or
        // an unreadable image leaves its name empty, and CardHtml is given that empty name.
        const int column = i == 0 ? 4 : 6;
        const QImage img(values[column]);
        if (values[column].isEmpty() || img.isNull()) continue;
        pictures[i] = QStringLiteral("picture:%1").arg(column);
        // Registered before setHtml(), so that a reference such as "picture:6" in the HTML is
        // resolved from memory and not looked up as a file.
        doc.addResource(QTextDocument::ImageResource, QUrl(pictures[i]), img);
    }
    doc.setHtml(CardHtml(values, pictures[0], pictures[1]));
    const QByteArray pdf = printPdf(doc, QStringLiteral("Карточка нортапа ") + values[0], true);
    QByteArray odt;
    {
        QBuffer buffer(&odt);
        buffer.open(QIODevice::WriteOnly);
        QTextDocumentWriter writer(&buffer, "odf");
        // The ODT is written after printing, from the same document, and so carries the page
        // breaks set for the headings. If it fails, its bytes are dropped and the PDF is still
        // delivered.
        if (!writer.write(&doc)) odt.clear();
    }
    QString folder;
    // Both files are complete in memory by now, so the disk is first touched when there is
    // something to store.
    if (!prepareCardsFolder(&folder)) return {};
    const QString base = folder + QLatin1Char('/') + CardFileName(values[0]);
    const QString pdfPath = base + QStringLiteral(".pdf");
    if (!writeDocument(pdfPath, pdf)) return {};
    // The result is ignored on purpose of control flow: writeDocument has already told of a
    // failure, and the PDF that is stored can still be opened.
    if (!odt.isEmpty()) writeDocument(base + QStringLiteral(".odt"), odt);
    const bool opened = opener ? opener(pdfPath) : openWithDesktop(pdfPath);
    if (!opened) dialogs().message(NotOpenedText(pdfPath));
    return pdfPath;
}

QString InspectionSheetHtml(const data::InspectionSheet &sheet, const QDate &from, const QDate &to) {
    const QString day = QStringLiteral("dd.MM.yyyy");
    QString h = QStringLiteral("<html><body><h2 align=\"center\">Ведомость обследования</h2>"
                               "<p align=\"center\">за период с %1 по %2</p>")
                    .arg(from.toString(day), to.toString(day));
    if (sheet.rows.empty()) return h + QStringLiteral("<p>Обследований за период нет.</p></body></html>");
    // Qt repeats the rows of a table's head on each page the table runs over, so the column names
    // stay visible in a long sheet.
    h += QStringLiteral(
        "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">"
        "<thead><tr><th>№</th><th>Пункт</th><th>Дата</th><th>Состояние</th><th>Обследователь</th>"
        "<th>Организация</th></tr></thead>");
    int n = 0;
    // All values go into one arg() call, which replaces the markers in a single pass; with chained
    // calls a "%2" inside a name would be taken for a marker. Free text is escaped so that "<"
    // cannot break the table.
    for (const data::SheetRow &r : sheet.rows)
        h +=
            QStringLiteral(
                "<tr><td align=\"right\">%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td></tr>")
                .arg(QString::number(++n), r.point.toHtmlEscaped(), r.date.toString(day),
                     r.state.toHtmlEscaped(), r.inspector.toHtmlEscaped(), r.organisation.toHtmlEscaped());
    h += QStringLiteral("</table><p>Всего обследований: %1</p>").arg(sheet.rows.size());
    // For a cut sheet the count above covers just the rows listed, so this line tells the reader
    // that there are more.
    if (sheet.cut)
        h += QStringLiteral("<p>Показаны первые %1 обследований; сузьте период или список.</p>")
                 .arg(sheet.rows.size());
    return h + QStringLiteral("</body></html>");
}

QString ProduceInspectionSheet(const data::RecordSource &view) {
    data::Database *db = data::Database::current();
    if (!db) return {};
    const QString caption = QStringLiteral("Ведомость обследования");
    if (!data::hasInspections(*db)) {
        dialogs().message(QStringLiteral("В этой базе данных нет обследований: обновите её."), caption);
        return {};
    }
    const QString day = QStringLiteral("dd.MM.yyyy");
    const QDate today = QDate::currentDate();
    QDate period[2];
    const QString prompts[2] = {QStringLiteral("С даты (дд.мм.гггг):"),
                                QStringLiteral("По дату (дд.мм.гггг):")};
    // The answers offered run from 1 January of the current year to today, so confirming both
    // prompts gives the year so far.
    const QDate initial[2] = {QDate(today.year(), 1, 1), today};
    for (int i : {0, 1}) {
        const auto answer = dialogs().input(prompts[i], caption, initial[i].toString(day));
        if (!answer) return {};
        period[i] = QDate::fromString(answer->trimmed(), day);
        // Catches text in another format as well as days that do not exist, such as 31.02; the
        // whole command then ends and has to be started again.
        if (!period[i].isValid()) {
            dialogs().message(QStringLiteral("Дата «") + answer->trimmed() +
                                  QStringLiteral("» не понята: введите её как дд.мм.гггг."),
                              caption, Icon::Warning);
            return {};
        }
    }
    // Dates given in reverse are accepted; from here on the query, the heading and the file name
    // can count on the first not being later than the second.
    if (period[0] > period[1]) std::swap(period[0], period[1]);
    data::InspectionSheet sheet;
    try {
        sheet = data::inspectionSheet(*db, view, period[0], period[1]);
    } catch (const data::DbError &e) {
        dialogs().message(e.text(), caption, Icon::Warning);
        return {};
    }
    QTextDocument doc;
    doc.setHtml(InspectionSheetHtml(sheet, period[0], period[1]));
    // Used as both the PDF's title and its file name, so asking for the same period again leads to
    // the same path.
    const QString title = caption + QStringLiteral(" ") + period[0].toString(day) + QStringLiteral("-") +
                          period[1].toString(day);
    const QByteArray pdf = printPdf(doc, title, false);
    QString folder;
    if (!prepareCardsFolder(&folder)) return {};
    const QString path = folder + QLatin1Char('/') + title + QStringLiteral(".pdf");
    if (!writeDocument(path, pdf)) return {};
    const bool opened = opener ? opener(path) : openWithDesktop(path);
    if (!opened) dialogs().message(NotOpenedText(path));
    return path;
}

} // namespace nortap::documents

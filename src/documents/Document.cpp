/*
 * Produces the document of one point in two ways from the same list of merge values. One way
 * writes the values into the merge file and starts the word processor on it; the other lays them
 * out as HTML and renders that to PDF and ODT in the documents folder. Both are registered as
 * commands, take the point from the card window and write through one helper that tells the user
 * about a failure. The opener is state shared by the file: when set, it takes the place of the
 * desktop's viewer.
 */
#include "Document.h"

#include "data/Database.h"
#include "data/Secrecy.h"
#include "documents/core/MergeFile.h"
#include "documents/core/WordProcessor.h"
#include "forms/RecordWindow.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Pictures.h"
#include "forms/core/Session.h"

#include <QBuffer>
#include <QDate>
#include <QDesktopServices>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QUrl>

namespace nortap::documents {

namespace {
DocumentOpener opener;

NORTAP_REGISTER_COMMAND("Документ", [](const QString &mode) { ProduceDocument(mode); });
NORTAP_REGISTER_COMMAND("КарточкаPDF", [](const QString &) { ProduceCardPdf(); });

const QString CardWindow = QStringLiteral("frmНортап");

// The Код of the card's current point; the card is opened first when it is not.
qint64 currentPoint() {
    QWidget *w = WindowRegistry::instance().find(CardWindow);
    if (!w) w = WindowRegistry::instance().open(CardWindow);
    auto *card = dynamic_cast<forms::RecordWindowBase *>(w);
    // The result is 0 when the window is not a record window, has no recordset or no current row,
    // or when reading the bookmark throws.
    if (!card) return 0;
    try {
        auto rs = card->recordset();
        return rs && rs->hasCurrent() ? rs->bookmark() : 0;
    } catch (const std::exception &) {
        return 0;
    }
}

QStringList currentValues(data::Database &db) {
    const qint64 point = currentPoint();
    MergeContext ctx;
    // A clearance that cannot be read does not stop the document: the fixed value below goes to
    // MergeValues instead.
    try {
        ctx.clearance = data::CurrentClearance(db, session().userCode());
    } catch (const std::exception &) {
        ctx.clearance = QStringLiteral("Откр");
    }
    ctx.pictureFolder = PictureFolder;
    ctx.startFolder = ApplicationFolder();
    return MergeValues(db, point, ctx);
}

// Writes into the documents folder; a failure is told with its reason. True when written.
bool writeDocument(const QString &path, const QByteArray &bytes) {
    WriteFailure f;
    // The folder comes first, and a failure there skips the write; both steps report into the same
    // f.
    if (EnsurePrivateFolder(QFileInfo(path).absolutePath(), &f) && WriteFileSafely(path, bytes, &f))
        return true;
    // Only a denied merge file gets the "busy" text; other failures name the path and the reason.
    dialogs().message(f.denied && path == MergeFilePath() ? MergeFileBusyText
                                                          : MergeFileFailedText(path, f.reason));
    return false;
}

QString cell(const QString &text) {
    // Escaping has to come first: done after the replacement, it would turn the inserted <br> into
    // visible text.
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
}
} // namespace

void setDocumentOpener(DocumentOpener o) {
    opener = std::move(o);
}

void ProduceDocument(const QString &mode) {
    data::Database *db = data::Database::current();
    if (!db) return;
    const QStringList values = currentValues(*db);
    // The word processor reads this file, so it starts only after a successful write; a failed one
    // has already been reported.
    if (!writeDocument(MergeFilePath(), MergeFileBytes(values))) return;
    StartWordProcessor(*db, mode, ApplicationFolder(), MergeFilePath());
}

QString CardHtml(const QStringList &v, const QString &date) {
    // A list shorter than expected gives empty cells instead of an index out of range.
    auto at = [&v](int i) { return i < v.size() ? v[i] : QString(); };
    // The rows stand in the order of display, while column is the index into the merge values.
    // Values 0, 4, 6 and 14 are placed outside the table: the heading, the two pictures and the
    // owner.
    const struct {
        int column;
        const char *caption;
    } rows[] = {
        {1, "Система координат"},
        {2, "Организация, установившая пункт"},
        {3, "Дата установки"},
        {12, "Тип знака"},
        {5, "Тип марки"},
        {13, "Поселение"},
        {7, "Секретность"},
        {8, "X"},
        {9, "Y"},
        {10, "H"},
        {11, "Примечание"},
    };
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>"
                                  "<h1 align=\"center\">Карточка нортапа</h1>"
                                  "<h2 align=\"center\">%1</h2>"
                                  "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" width=\"100%\">")
                       .arg(cell(at(0)));
    for (const auto &r : rows)
        html += QStringLiteral("<tr><td width=\"35%\">%1</td><td>%2</td></tr>")
                    .arg(cell(QString::fromUtf8(r.caption)), cell(at(r.column)));
    html += QStringLiteral("</table>");
    // "picture:4" and "picture:6" are resource names, not paths: the document that takes this HTML
    // must hold images under them. A picture whose file does not exist is left out with its
    // caption.
    for (const auto &[column, caption] : {std::pair{4, "Кроки"}, std::pair{6, "Чертёж марки"}})
        if (!at(column).isEmpty() && QFileInfo(at(column)).isFile())
            html += QStringLiteral("<p><b>%1</b></p><p><img src=\"picture:%2\" width=\"400\"></p>")
                        .arg(QString::fromUtf8(caption))
                        .arg(column);
    // Both texts go into one arg call, so a "%2" typed in the owner's name is not taken for the
    // place of the date.
    html += QStringLiteral("<p>Владелец: %1</p><p>Карточка составлена %2</p></body></html>")
                .arg(cell(at(14)), cell(date));
    return html;
}

QString ProduceCardPdf() {
    data::Database *db = data::Database::current();
    if (!db) return {};
    const QStringList values = currentValues(*db);
    QTextDocument doc;
    // The names match the ones CardHtml writes, so the layout finds the images already loaded. An
    // image that cannot be read is not added.
    for (int column : {4, 6}) {
        const QImage img(values[column]);
        if (!values[column].isEmpty() && !img.isNull())
            doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("picture:%1").arg(column)),
                            img);
    }
    doc.setHtml(CardHtml(values, QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));

    QByteArray pdf;
    {
        // The block ends the writer and the buffer before the bytes are used further down.
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setTitle(QStringLiteral("Карточка нортапа ") + values[0]);
        writer.setCreator(applicationTitle());
        doc.print(&writer);
    }
    QByteArray odt;
    {
        QBuffer buffer(&odt);
        buffer.open(QIODevice::WriteOnly);
        QTextDocumentWriter writer(&buffer, "odf");
        // An empty array marks a failed ODT, which is then skipped while the PDF goes on.
        if (!writer.write(&doc)) odt.clear();
    }
    const QString base = DocumentsFolder() + QLatin1Char('/') + CardFileName(values[0]);
    const QString pdfPath = base + QStringLiteral(".pdf");
    // The PDF decides the result: without it nothing more is written or opened, whereas a failed
    // ODT is only reported.
    if (!writeDocument(pdfPath, pdf)) return {};
    if (!odt.isEmpty()) writeDocument(base + QStringLiteral(".odt"), odt);
    const bool opened = opener ? opener(pdfPath) : QDesktopServices::openUrl(QUrl::fromLocalFile(pdfPath));
    if (!opened)
        dialogs().message(
            QStringLiteral("Карточка записана в файл %1, но открыть её не удалось.").arg(pdfPath));
    return pdfPath;
}

} // namespace nortap::documents

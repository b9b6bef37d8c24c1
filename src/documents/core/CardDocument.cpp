/*
 * Produces a point's card as an HTML page or as an OpenDocument text, and fills a template with
 * its values. CardTemplateOdt writes a document whose variable parts are fields in the form given
 * by CardField, and FillOdt looks for those same fields in a template and puts text or picture
 * frames in their place. Values are lists indexed by column number, the numbers used in CardRows.
 * Both ODF functions work through Package, which holds the zip in memory: files are put in first,
 * and close() then yields the finished bytes. ShippedTemplatePath finds the template on disk.
 */
#include "CardDocument.h"

#include "MergeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <list>
#include <zip.h>

namespace nortap::documents {

namespace {

// One value for the whole process, created on first use. Empty means that no folder was set and
// ShippedTemplatePath searches its usual ones.
QString &templateFolderOverride() {
    static QString folder;
    return folder;
}

QString cell(const QString &text) {
    // Escaped first, so the <br> put in afterwards stays markup: a value "A<B", a line break and
    // "C" becomes "A&lt;B<br>C".
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
}

// ---- the template's XML -----------------------------------------------------------------------

QString xmlEscaped(const QString &t) {
    QString out;
    out.reserve(t.size());
    // One pass over the input, so the ampersand of an entity just written is not escaped again.
    // Apostrophes pass unchanged, which means attributes filled with the result must stand in
    // double quotes.
    for (QChar c : t) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A value as ODF text: line breaks and tabs as its elements, a run of blanks kept (XML would fold
// it into one), characters XML cannot hold left out.
QString odfText(const QString &value) {
    QString t = value;
    // Makes a Windows line end a single break; a lone carriage return is still taken as a break in
    // the loop.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QString out;
    int blanks = 0;
    // Writes out the rest of a run of blanks. For "a", three blanks and "b", the first blank goes
    // out as itself, blanks reaches 3, and the "b" triggers a text:s element with the count 2
    // before it is written.
    auto endBlanks = [&] {
        if (blanks > 1) out += QStringLiteral("<text:s text:c=\"%1\"/>").arg(blanks - 1);
        blanks = 0;
    };
    for (QChar c : t) {
        if (c == QLatin1Char(' ')) {
            if (blanks++ == 0) out += c;
            continue;
        }
        // Must come before the character is written, or the held blanks would land behind it.
        endBlanks();
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            out += QLatin1String("<text:line-break/>");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("<text:tab/>");
        else if (c.unicode() < 0x20 || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
            continue;
        else
            out += xmlEscaped(QString(c));
    }
    // A value that ends in blanks has no further character to write them out.
    endBlanks();
    return out;
}

// The size of a Windows bitmap from its header; false when it is none.
bool bitmapSize(const QByteArray &b, int *width, int *height) {
    // 26 bytes cover the furthest read below, the four-byte height at offset 22.
    if (b.size() < 26 || !b.startsWith("BM")) return false;
    const auto *d = reinterpret_cast<const uchar *>(b.constData());
    const quint32 header = qFromLittleEndian<quint32>(d + 14);
    // The 12-byte header is the old form, with 16-bit width and height. The later ones hold signed
    // 32-bit values, where a negative height means rows stored from the top down, so its absolute
    // value is the size.
    if (header == 12) {
        *width = qFromLittleEndian<quint16>(d + 18);
        *height = qFromLittleEndian<quint16>(d + 20);
    } else {
        *width = qFromLittleEndian<qint32>(d + 18);
        *height = std::abs(qFromLittleEndian<qint32>(d + 22));
    }
    // Zero is refused because pictureFrame divides by both numbers.
    return *width > 0 && *height > 0;
}

// A picture standing in a line of text: 12 cm wide at most, 10 cm high at most, its proportions kept.
QString pictureFrame(const QString &name, const QString &href, int width, int height) {
    // 800 by 600 pixels give 12 cm by 9 cm and fit. 600 by 900 would be 18 cm high, so the height
    // becomes 10 and the width 10 * 600 / 900, or 6.67 cm. The arithmetic is in double from the
    // first factor on, so nothing is cut to whole numbers.
    double w = 12.0, h = w * height / width;
    if (h > 10.0) {
        h = 10.0;
        w = h * width / height;
    }
    // The four values go in with one arg() call, so a "%2" inside the name is not taken for a
    // place to fill. QString::number writes a decimal point in every locale, as XML needs. The
    // href is not escaped here, so it has to come as valid attribute text.
    return QStringLiteral(
               "<draw:frame draw:name=\"%1\" text:anchor-type=\"as-char\" svg:width=\"%2cm\" "
               "svg:height=\"%3cm\" draw:z-index=\"0\"><draw:image xlink:href=\"%4\" "
               "xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame>")
        .arg(xmlEscaped(name), QString::number(w, 'f', 2), QString::number(h, 'f', 2), href);
}

// Namespaces a frame needs, declared on the root element when the template does not.
QString withNamespaces(QString xml) {
    const struct {
        const char *prefix, *uri;
    } spaces[] = {
        {"draw", "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"},
        {"svg", "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"},
        {"xlink", "http://www.w3.org/1999/xlink"},
        {"text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"},
    };
    // Matches the root of content.xml as well as that of styles.xml. Text without such a root, or
    // with its tag unclosed, is returned as it came.
    const int root = xml.indexOf(QLatin1String("<office:document-"));
    if (root < 0) return xml;
    const int end = xml.indexOf(QLatin1Char('>'), root);
    if (end < 0) return xml;
    QString add;
    for (const auto &s : spaces) {
        // Looked for in the root tag alone. A prefix already declared there is not added again,
        // since a repeated attribute would make the XML malformed.
        const QString decl = QStringLiteral("xmlns:%1=").arg(QLatin1String(s.prefix));
        if (!xml.left(end).mid(root).contains(decl))
            add += QStringLiteral(" %1\"%2\"").arg(decl, QLatin1String(s.uri));
    }
    // In a root that closes itself the additions go before the slash, otherwise before the closing
    // bracket.
    xml.insert(xml.at(end - 1) == QLatin1Char('/') ? end - 1 : end, add);
    return xml;
}

// The zip of a document read and changed in memory.
class Package {
  public:
    // Opens existing bytes with libzip's consistency check. The source reads straight from bytes_
    // without copying or freeing it, so the member has to outlive the source. The error record is
    // initialised first because creating the source already reports into it.
    explicit Package(const QByteArray &bytes) : bytes_(bytes) {
        zip_error_init(&error_);
        source_ = zip_source_buffer_create(bytes_.constData(), zip_uint64_t(bytes_.size()), 0, &error_);
        if (!source_) return;
        zip_source_keep(source_); // read back after the archive is closed
        // An empty buffer makes a new package.
        zip_ = zip_open_from_source(source_, bytes_.isEmpty() ? ZIP_CREATE | ZIP_TRUNCATE : ZIP_CHECKCONS,
                                    &error_);
        // A file that is no package leaves the reference kept for the archive with us.
        if (!zip_) zip_source_free(source_);
    }
    ~Package() {
        // Drops an archive that was not closed, along with its changes. After a successful close()
        // zip_ is null and only our own reference to the source is left to release. The buffers
        // are members and go after this body, once libzip is done with them.
        if (zip_) zip_discard(zip_);
        if (source_) zip_source_free(source_);
        zip_error_fini(&error_);
    }
    // has, read, put and close hand zip_ straight to libzip, so they may be called only while this
    // is true; after a successful close() it no longer is.
    bool ok() const { return zip_ != nullptr; }
    QString error() {
        // An open archive carries its own last error; when opening failed, the reason is in
        // error_.
        return QString::fromLocal8Bit(zip_ ? zip_strerror(zip_) : zip_error_strerror(&error_));
    }

    bool has(const char *name) { return zip_name_locate(zip_, name, 0) >= 0; }
    std::optional<QByteArray> read(const char *name) {
        const zip_int64_t i = zip_name_locate(zip_, name, 0);
        zip_stat_t st;
        // The size is what the archive states, so it is required and held to 256 MB before a
        // buffer of that size is allocated.
        if (i < 0 || zip_stat_index(zip_, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
            st.size > 256u * 1024 * 1024)
            return std::nullopt;
        zip_file_t *f = zip_fopen_index(zip_, zip_uint64_t(i), 0);
        if (!f) return std::nullopt;
        QByteArray b(qsizetype(st.size), Qt::Uninitialized);
        const zip_int64_t n = zip_fread(f, b.data(), st.size);
        zip_fclose(f);
        // A short or failed read counts as no file, so a caller does not get a part filled with
        // uninitialised bytes.
        if (n != zip_int64_t(st.size)) return std::nullopt;
        return b;
    }
    // Puts a file in (replacing one of that name); `stored` keeps it uncompressed.
    bool put(const QString &name, const QByteArray &data, bool stored = false) {
        // libzip takes the pointer without copying and reads the data when the archive is closed,
        // so the bytes must be held until then. A list leaves its elements where they are as more
        // are added.
        kept_.push_back(data);
        zip_source_t *s = zip_source_buffer(zip_, kept_.back().constData(), zip_uint64_t(data.size()), 0);
        if (!s) return false;
        const QByteArray n = name.toUtf8();
        const zip_int64_t i = zip_file_add(zip_, n.constData(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        // On success the archive owns the source; on failure it is still ours to free.
        if (i < 0) {
            zip_source_free(s);
            return false;
        }
        return zip_set_file_compression(zip_, zip_uint64_t(i), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) ==
               0;
    }
    std::optional<QByteArray> close() {
        // A failed close leaves the archive open, so zip_ is kept for error() to read and for the
        // destructor to discard.
        if (zip_close(zip_) != 0) return std::nullopt;
        // zip_close has freed the archive, and clearing the pointer keeps the destructor from
        // discarding it a second time. The new zip is then read through the reference kept in the
        // constructor.
        zip_ = nullptr;
        if (zip_source_open(source_) != 0) return std::nullopt;
        QByteArray out;
        char buf[65536];
        zip_int64_t n;
        while ((n = zip_source_read(source_, buf, sizeof buf)) > 0)
            out.append(buf, qsizetype(n));
        zip_source_close(source_);
        // The loop ends at 0 for the end of the data and below 0 for an error; in that case the
        // partial output is dropped.
        if (n < 0) return std::nullopt;
        return out;
    }

  private:
    // Borrowed by source_, so it must not be changed while the package exists.
    QByteArray bytes_;
    zip_error_t error_;
    zip_source_t *source_ = nullptr;
    zip_t *zip_ = nullptr;
    std::list<QByteArray> kept_; // the buffers of the files put in, alive until the close
};

// The rows of the card's table: the column of CardValues() and its caption.
const struct CardRow {
    int column;
    // In UTF-8. The order of the entries is the order of the rows in the HTML and in the template
    // alike; the name in column 0, the pictures, column 14 and CardDate are placed outside the
    // table.
    const char *caption;
} CardRows[] = {
    {1, "Система координат"},
    {2, "Организация, установившая пункт"},
    {3, "Дата установки"},
    {CardDestroyed, "Уничтожен"},
    {12, "Тип знака"},
    {CardMarkName, "Тип марки"},
    {13, "Поселение"},
    {CardQuarter, "Квартал"},
    {CardReport, "Отчет"},
    {7, "Секретность"},
    {8, "X"},
    {9, "Y"},
    {10, "H"},
    {11, "Примечание"},
};

// This type is the beginning of the template type below, which lets FillOdt accept both with one
// startsWith test.
const QString TextMime = QStringLiteral("application/vnd.oasis.opendocument.text");
const QString TemplateMime = QStringLiteral("application/vnd.oasis.opendocument.text-template");

} // namespace

// The one spelling of a field, shared by the template written here and the search in FillOdt: the
// name "X" gives «X». A change would leave existing templates unfilled.
QString CardField(const QString &name) {
    return QStringLiteral("«") + name + QStringLiteral("»");
}

QString CardHtml(const QStringList &v, const QString &sketch, const QString &markDrawing) {
    // A list shorter than the column number gives an empty cell instead of a read past its end.
    auto at = [&v](int i) { return i < v.size() ? v[i] : QString(); };
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>"
                                  "<h1 align=\"center\">Карточка нортапа</h1>"
                                  "<h2 align=\"center\">%1</h2>"
                                  "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" width=\"100%\">")
                       .arg(cell(at(0)));
    // Caption and value go in with one arg() call, so a value containing "%1" stays as it is.
    for (const auto &r : CardRows)
        html += QStringLiteral("<tr><td width=\"35%\">%1</td><td>%2</td></tr>")
                    .arg(cell(QString::fromUtf8(r.caption)), cell(at(r.column)));
    html += QStringLiteral("</table>");
    for (const auto &[picture, caption] :
         {std::pair{sketch, "Кроки"}, std::pair{markDrawing, "Чертёж марки"}}) {
        // No picture, no caption either. Text beginning with « is shown as a paragraph in place of
        // the picture; anything else is used as the source of an image.
        if (picture.isEmpty()) continue;
        html += QStringLiteral("<p><b>%1</b></p>").arg(QString::fromUtf8(caption));
        html += picture.startsWith(QStringLiteral("«"))
                    ? QStringLiteral("<p>%1</p>").arg(cell(picture))
                    : QStringLiteral("<p><img src=\"%1\" width=\"400\"></p>").arg(picture.toHtmlEscaped());
    }
    html += QStringLiteral("<p>Владелец: %1</p><p>Карточка составлена %2</p></body></html>")
                .arg(cell(at(14)), cell(at(CardDate)));
    return html;
}

QByteArray CardTemplateOdt() {
    // Escaped the same way as in FillOdt, so a name with "&" is written and searched for in the
    // same form.
    auto field = [](int column) { return xmlEscaped(CardField(CardNames().value(column))); };
    auto text = [](const char *t) { return xmlEscaped(QString::fromUtf8(t)); };
    QString body;
    body += QStringLiteral("<text:p text:style-name=\"Title\">Карточка нортапа</text:p>\n"
                           "<text:p text:style-name=\"Name\">%1</text:p>\n")
                .arg(field(0));
    body += QStringLiteral("<table:table table:name=\"Карточка\" table:style-name=\"Card\">\n"
                           "<table:table-column table:style-name=\"Card.A\"/>"
                           "<table:table-column table:style-name=\"Card.B\"/>\n");
    // One row for each entry: the caption as fixed text on the left, the field for its column on
    // the right.
    for (const CardRow &r : CardRows)
        body +=
            QStringLiteral("<table:table-row><table:table-cell table:style-name=\"Card.Cell\" "
                           "office:value-type=\"string\"><text:p>%1</text:p></table:table-cell>"
                           "<table:table-cell table:style-name=\"Card.Cell\" office:value-type=\"string\">"
                           "<text:p>%2</text:p></table:table-cell></table:table-row>\n")
                .arg(text(r.caption), field(r.column));
    body += QStringLiteral("</table:table>\n");
    // A heading is kept on the page of its picture.
    for (const auto &[column, caption] : {std::pair{4, "Кроки"}, std::pair{6, "Чертёж марки"}})
        body += QStringLiteral("<text:p text:style-name=\"Heading\">%1</text:p>\n<text:p>%2</text:p>\n")
                    .arg(text(caption), field(column));
    body += QStringLiteral("<text:p text:style-name=\"Foot\">Владелец: %1</text:p>\n"
                           "<text:p>Карточка составлена %2</text:p>\n")
                .arg(field(14), field(CardDate));

    // Shared by the roots of content.xml and styles.xml. It already declares the prefixes
    // withNamespaces looks for, so that function adds nothing to a template made here.
    const QString spaces =
        QStringLiteral("xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                       "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
                       "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                       "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                       "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
                       "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
                       "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
                       "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.2\"");
    // The table is 17 cm wide, its columns 6 and 11 cm, which is the 21 cm page of styles.xml less
    // its two margins of 2 cm. These numbers have to change together.
    const QString content =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content %1>\n"
            "<office:automatic-styles>\n"
            "<style:style style:name=\"Card\" style:family=\"table\"><style:table-properties "
            "style:width=\"17cm\" table:align=\"margins\"/></style:style>\n"
            "<style:style style:name=\"Card.A\" style:family=\"table-column\">"
            "<style:table-column-properties style:column-width=\"6cm\"/></style:style>\n"
            "<style:style style:name=\"Card.B\" style:family=\"table-column\">"
            "<style:table-column-properties style:column-width=\"11cm\"/></style:style>\n"
            "<style:style style:name=\"Card.Cell\" style:family=\"table-cell\">"
            "<style:table-cell-properties fo:padding=\"0.1cm\" fo:border=\"0.5pt solid #000000\"/>"
            "</style:style>\n"
            "<style:style style:name=\"Title\" style:family=\"paragraph\">"
            "<style:paragraph-properties fo:text-align=\"center\" fo:margin-bottom=\"0.3cm\"/>"
            "<style:text-properties fo:font-size=\"18pt\" fo:font-weight=\"bold\"/></style:style>\n"
            "<style:style style:name=\"Name\" style:family=\"paragraph\">"
            "<style:paragraph-properties fo:text-align=\"center\" fo:margin-bottom=\"0.4cm\"/>"
            "<style:text-properties fo:font-size=\"14pt\" fo:font-weight=\"bold\"/></style:style>\n"
            "<style:style style:name=\"Heading\" style:family=\"paragraph\">"
            "<style:paragraph-properties fo:margin-top=\"0.4cm\" fo:margin-bottom=\"0.2cm\" "
            "fo:keep-with-next=\"always\"/><style:text-properties fo:font-weight=\"bold\"/>"
            "</style:style>\n"
            "<style:style style:name=\"Foot\" style:family=\"paragraph\">"
            "<style:paragraph-properties fo:margin-top=\"0.4cm\"/></style:style>\n"
            "</office:automatic-styles>\n<office:body><office:text>\n%2"
            "</office:text></office:body></office:document-content>\n")
            .arg(spaces, body);
    const QString styles =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles %1>\n"
            "<office:styles><style:default-style style:family=\"paragraph\"><style:text-properties "
            "fo:font-size=\"11pt\" fo:language=\"ru\" fo:country=\"RU\"/></style:default-style>"
            "</office:styles>\n<office:automatic-styles><style:page-layout style:name=\"A4\">"
            "<style:page-layout-properties fo:page-width=\"21cm\" fo:page-height=\"29.7cm\" "
            "style:print-orientation=\"portrait\" fo:margin-top=\"2cm\" fo:margin-bottom=\"2cm\" "
            "fo:margin-left=\"2cm\" fo:margin-right=\"2cm\"/></style:page-layout>"
            "</office:automatic-styles>\n<office:master-styles><style:master-page "
            "style:name=\"Standard\" style:page-layout-name=\"A4\"/></office:master-styles>\n"
            "</office:document-styles>\n")
            .arg(spaces);
    // Names the package itself and its two XML parts; a part added to the package needs an entry
    // here as well.
    const QString manifest =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
            "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
            "manifest:version=\"1.2\">\n"
            " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" "
            "manifest:media-type=\"%1\"/>\n"
            " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
            " <manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>\n"
            "</manifest:manifest>\n")
            .arg(TextMime);
    // Braces are needed: with round brackets this line would declare a function.
    Package zip{QByteArray()};
    // The package's first file, uncompressed, names its type: readers look for it there.
    const bool ok = zip.ok() && zip.put(QStringLiteral("mimetype"), TextMime.toLatin1(), true) &&
                    zip.put(QStringLiteral("META-INF/manifest.xml"), manifest.toUtf8()) &&
                    zip.put(QStringLiteral("content.xml"), content.toUtf8()) &&
                    zip.put(QStringLiteral("styles.xml"), styles.toUtf8());
    // After a failed put the package is not closed; its destructor discards it, and the caller
    // gets an empty array as the sign of failure.
    const auto out = ok ? zip.close() : std::nullopt;
    return out ? *out : QByteArray();
}

void setTemplateFolder(const QString &folder) {
    // Holds for later calls of ShippedTemplatePath; an empty folder brings back the usual search.
    templateFolderOverride() = folder;
}

QString ShippedTemplatePath() {
    QStringList folders;
    // A folder that was set replaces the usual ones, so a template missing there is not looked for
    // elsewhere.
    if (!templateFolderOverride().isEmpty()) {
        folders << templateFolderOverride();
    } else {
        // A program in /usr/bin looks in /usr/bin/templates first and then in
        // /usr/share/nortap/templates.
        const QDir app(QCoreApplication::applicationDirPath());
        folders << app.filePath(QStringLiteral("templates"))
                << app.filePath(QStringLiteral("../share/nortap/templates"));
    }
    for (const QString &f : folders) {
        const QString path = QDir(f).filePath(CardTemplateName);
        // The first folder with a regular file of that name wins; with none, the result is an
        // empty string.
        if (QFileInfo(path).isFile()) return QDir::cleanPath(path);
    }
    return {};
}

FilledDocument FillOdt(const QByteArray &templateBytes, const QStringList &names, const QStringList &values,
                       const QList<int> &pictures) {
    // names and values are matched by position, and pictures lists the positions whose value is
    // the path of a bitmap instead of text. On failure error is set and bytes stays empty.
    FilledDocument r;
    Package zip(templateBytes);
    if (!zip.ok()) {
        r.error = QStringLiteral("шаблон не является документом ODF (%1)").arg(zip.error());
        return r;
    }
    const std::optional<QByteArray> mime = zip.read("mimetype");
    const std::optional<QByteArray> content = zip.read("content.xml");
    // The type is compared by its beginning, so a document and a template both pass, as does a
    // type followed by a line end.
    if (!mime || !content || !QString::fromLatin1(*mime).startsWith(TextMime)) {
        r.error = QStringLiteral("шаблон не является текстовым документом ODF");
        return r;
    }
    // Pictures go into the package once each, whatever the number of their fields.
    QStringList added;
    // The frame markup by column. A picture column without an entry has its field replaced by
    // nothing, so a picture that cannot be used leaves a blank and not its path.
    QHash<int, QString> frames;
    for (int column : pictures) {
        const QString path = column < values.size() ? values[column] : QString();
        if (path.isEmpty()) continue;
        QFile f(path);
        // A file that cannot be opened or exceeds 64 MB is passed over, as is one that is no
        // bitmap; the rest of the document is still filled.
        if (!f.open(QIODevice::ReadOnly) || f.size() > 64 * 1024 * 1024) continue;
        const QByteArray bytes = f.readAll();
        int w = 0, h = 0;
        if (!bitmapSize(bytes, &w, &h)) continue;
        // The column number keeps the names apart, column 4 giving Pictures/picture4.bmp, and
        // leaves nothing in them to escape.
        const QString href = QStringLiteral("Pictures/picture%1.bmp").arg(column);
        if (!zip.put(href, bytes)) continue;
        // Noted only once the file is in the package, so the manifest does not list a picture that
        // is missing from it.
        added << href;
        frames.insert(column, pictureFrame(names.value(column), href, w, h));
    }
    auto fill = [&](QString xml) {
        for (int i = 0; i < names.size(); ++i) {
            // The search runs on raw XML, so the field is escaped like the text around it. It is
            // found only where it stands unbroken: a field split by formatting tags stays in the
            // document as it is.
            const QString field = xmlEscaped(CardField(names[i]));
            if (!xml.contains(field)) continue;
            // Replaces every occurrence of the field. Frames are markup already and go in
            // unescaped, while values pass through odfText.
            xml.replace(field, pictures.contains(i) ? frames.value(i) : odfText(values.value(i)));
        }
        // Extra namespaces are needed by the frames alone, so a document without pictures keeps
        // its root as the template wrote it.
        return frames.isEmpty() ? xml : withNamespaces(xml);
    };
    bool ok = zip.put(QStringLiteral("content.xml"), fill(QString::fromUtf8(*content)).toUtf8());
    // Page headers and footers are kept in styles.xml, so fields there are filled too. The part is
    // optional and its absence is no error.
    if (const auto styles = zip.read("styles.xml"))
        ok = ok && zip.put(QStringLiteral("styles.xml"), fill(QString::fromUtf8(*styles)).toUtf8());
    // Trimmed, since a line end after the type would otherwise make a template pass for a
    // document.
    const bool fromTemplate = QString::fromLatin1(*mime).trimmed() == TemplateMime;
    // The result is a document and no longer a template, so its type changes here and in the
    // manifest, which have to agree.
    if (fromTemplate) ok = ok && zip.put(QStringLiteral("mimetype"), TextMime.toLatin1(), true);
    // Rewritten only when the type changed or pictures were added; otherwise the template's
    // manifest stays as it is.
    if (const auto manifest = zip.read("META-INF/manifest.xml");
        manifest && (fromTemplate || !added.isEmpty())) {
        QString m = QString::fromUtf8(*manifest);
        if (fromTemplate) m.replace(TemplateMime, TextMime);
        QString entries;
        for (const QString &href : added)
            entries += QStringLiteral(" <manifest:file-entry manifest:full-path=\"%1\" "
                                      "manifest:media-type=\"image/bmp\"/>\n")
                           .arg(href);
        // Entries have to stand inside the root element, so they go in just before its closing
        // tag.
        const int end = m.lastIndexOf(QLatin1String("</manifest:manifest>"));
        if (end >= 0) m.insert(end, entries);
        ok = ok && zip.put(QStringLiteral("META-INF/manifest.xml"), m.toUtf8());
    }
    std::optional<QByteArray> out;
    // Closed only if every put succeeded, so a package with a part missing is not handed out.
    // Otherwise the archive is still open and error() can give its reason.
    if (ok) out = zip.close();
    if (!out) {
        r.error = QStringLiteral("документ не собран (%1)").arg(zip.error());
        return r;
    }
    r.bytes = *out;
    return r;
}

} // namespace nortap::documents

#include "CoordinateExport.h"

#include "GisExport.h"
#include "MergeFile.h"
#include "data/RecordCursor.h"
#include "data/Schema.h"
#include "data/Secrecy.h"

#include <QHash>
#include <QLocale>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iconv.h>

namespace nortap::documents {

namespace {

const QString Points = QStringLiteral("Точки геодезические");
const QString SignTypes = QStringLiteral("Типы знаков");
const QString MarkTypes = QStringLiteral("Марки");
const QString Settlements = QStringLiteral("Поселения");
constexpr char Crlf[] = "\r\n";

// Rows between two reports of progress; bytes gathered before they go to the file.
constexpr int Chunk = 512;
constexpr qsizetype Flush = 256 * 1024;

struct Columns {
    int name = -1, x = -1, y = -1, h = -1, sign = -1, mark = -1, settlement = -1, secrecy = -1;
};

int columnOf(const data::RecordCursor &rs, const QString &table, const QString &column) {
    for (int i = 0; i < rs.fieldCount(); ++i)
        if (rs.field(i).table == table && rs.field(i).column == column) return i;
    throw data::DbError(data::err::ItemNotFound, column);
}

Columns columnsOf(const data::RecordCursor &rs) {
    Columns c;
    c.name = columnOf(rs, Points, QStringLiteral("Имя"));
    c.x = columnOf(rs, Points, QStringLiteral("X"));
    c.y = columnOf(rs, Points, QStringLiteral("Y"));
    c.h = columnOf(rs, Points, QStringLiteral("Z"));
    c.secrecy = columnOf(rs, Points, QStringLiteral("Секрет"));
    c.sign = columnOf(rs, SignTypes, QStringLiteral("Наименование"));
    c.mark = columnOf(rs, MarkTypes, QStringLiteral("Имя"));
    c.settlement = columnOf(rs, Settlements, QStringLiteral("Название"));
    return c;
}

QString text(const QVariant &v) {
    return v.isNull() ? QString() : v.toString();
}

// The bytes of the file as they are made, written in place and handed to the file in large pieces.
class Bytes {
  public:
    char *room(qsizetype k) {
        if (n_ + k > b_.size()) b_.resize(std::max(2 * b_.size(), n_ + k + 4096));
        return b_.data() + n_;
    }
    void put(char c) {
        *room(1) = c;
        ++n_;
    }
    void put(QByteArrayView v) {
        if (v.isEmpty()) return;
        std::memcpy(room(v.size()), v.data(), size_t(v.size()));
        n_ += v.size();
    }
    void put(const char *s) { put(QByteArrayView(s, qsizetype(std::strlen(s)))); }
    void grew(qsizetype k) { n_ += k; } // after writing k bytes into room()
    qsizetype size() const { return n_; }
    char *data() { return b_.data(); }
    QByteArrayView view() const { return QByteArrayView(b_.constData(), n_); }
    void clear() { n_ = 0; }

  private:
    QByteArray b_;
    qsizetype n_ = 0;
};

// The rows are formatted in UTF-8 as they come from the data layer, each text once.
QByteArrayView utf8(const data::RecordCursor &rows, int i, QByteArray &mended) {
    const QByteArrayView t = rows.text(i);
    if (t.isValidUtf8()) return t;
    // What a text read into a string would give: a replacement for each broken sequence.
    mended = QString::fromUtf8(t).toUtf8();
    return mended;
}

// The shortest text that reads back as the same number, in plain notation; the same text as
// QString::number(v, 'f', shortest), which is kept for zero (no sign) and for numbers past 1e15
// (zeros after the shortest digits, not the exact integer).
void appendNumber(Bytes &out, double v, char decimal) {
    const qsizetype at = out.size();
    char *buf = out.room(64);
    const auto r = std::to_chars(buf, buf + 64, v, std::chars_format::fixed);
    if (v == 0.0)
        out.put('0');
    else if (std::abs(v) < 1e15 && r.ec == std::errc())
        out.grew(r.ptr - buf);
    else
        out.put(QByteArrayView(QString::number(v, 'f', QLocale::FloatingPointShortest).toLatin1()));
    if (decimal == '.') return;
    char *d = out.data();
    for (qsizetype i = at; i < out.size(); ++i)
        if (d[i] == '.') d[i] = decimal;
}

void appendNumber(Bytes &out, const QVariant &v, char decimal) {
    bool ok = false;
    const double d = v.isNull() ? 0.0 : v.toDouble(&ok);
    if (ok) appendNumber(out, d, decimal);
}

void appendField(Bytes &out, QByteArrayView t, char sep) {
    bool quoted = false;
    for (char ch : t)
        if (ch == sep || ch == '"' || ch == '\n' || ch == '\r') {
            quoted = true;
            break;
        }
    if (!quoted) {
        out.put(t);
        return;
    }
    out.put('"');
    for (char ch : t) {
        if (ch == '"') out.put('"');
        out.put(ch);
    }
    out.put('"');
}

// The Windows-1251 byte of every character of the basic plane, 0 where the code page has none:
// each byte of the code page read back by iconv, which writes exactly these.
struct Table1251 {
    std::vector<unsigned char> byte;
    Table1251() {
        iconv_t cd = iconv_open("UTF-8", "WINDOWS-1251");
        if (cd == iconv_t(-1)) return;
        byte.assign(0x10000, 0);
        for (int b = 0x80; b < 0x100; ++b) {
            char in = char(b), out[8];
            char *src = &in, *dst = out;
            size_t left = 1, room = sizeof out;
            if (iconv(cd, &src, &left, &dst, &room) == size_t(-1)) {
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                continue; // a byte the code page leaves unused
            }
            const QString c = QString::fromUtf8(out, dst - out);
            if (c.size() == 1) byte[c.at(0).unicode()] = static_cast<unsigned char>(b);
        }
        iconv_close(cd);
    }
};

// UTF-8 to Windows-1251: one "?" for each character the code page lacks.
QByteArray to1251(QByteArrayView in) {
    static const Table1251 table;
    if (table.byte.empty()) return ToWindows1251(QString::fromUtf8(in));
    QByteArray out(in.size(), Qt::Uninitialized);
    char *d = out.data();
    const auto *s = reinterpret_cast<const unsigned char *>(in.data());
    const auto *end = s + in.size();
    while (s < end) {
        const unsigned char lead = *s;
        if (lead < 0x80) {
            *d++ = char(lead);
            ++s;
            continue;
        }
        const int n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        char32_t c = 0;
        if (n == 2 && end - s >= 2)
            c = char32_t(lead & 0x1F) << 6 | (s[1] & 0x3F);
        else if (n == 3 && end - s >= 3)
            c = char32_t(lead & 0x0F) << 12 | char32_t(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
        const unsigned char b = c >= 0x80 && c <= 0xFFFF ? table.byte[c] : 0;
        *d++ = b ? char(b) : '?';
        s += std::min<qsizetype>(n, end - s);
    }
    out.truncate(d - out.constData());
    return out;
}

void group(Bytes &out, const char *code, QByteArrayView value) {
    out.put(code);
    out.put(Crlf);
    out.put(value);
    out.put(Crlf);
}

void group(Bytes &out, const char *code, const char *value) {
    group(out, code, QByteArrayView(value, qsizetype(std::strlen(value))));
}

void groupText(Bytes &out, const char *code, const QString &value) {
    group(out, code, QByteArrayView(value.toUtf8()));
}

// The layer table of the drawing: "0" and one layer per sign type of the directory, so that a
// drawing program lists them all before any point is read.
QStringList layersOf(data::Database &db) {
    QStringList layers{QStringLiteral("0")};
    QSet<QString> seen{QStringLiteral("0")};
    data::RecordSource s = data::RecordSource::table(SignTypes);
    s.baseColumns = {QStringLiteral("Код"), QStringLiteral("Наименование")};
    data::RecordCursor rows(s, &db);
    while (rows.next()) {
        const QString layer = DxfLayerName(text(rows.value(1)));
        // Layer names compare without regard to case in drawing programs.
        if (!seen.contains(layer.toUpper())) {
            seen.insert(layer.toUpper());
            layers << layer;
        }
    }
    return layers;
}

void dxfHead(Bytes &out, const QStringList &layers) {
    group(out, "0", "SECTION");
    group(out, "2", "HEADER");
    group(out, "9", "$ACADVER");
    group(out, "1", "AC1009");
    group(out, "9", "$DWGCODEPAGE");
    group(out, "3", "ANSI_1251");
    group(out, "0", "ENDSEC");
    group(out, "0", "SECTION");
    group(out, "2", "TABLES");
    group(out, "0", "TABLE");
    group(out, "2", "LAYER");
    group(out, "70", QByteArrayView(QByteArray::number(layers.size())));
    for (const QString &l : layers) {
        group(out, "0", "LAYER");
        groupText(out, "2", l);
        group(out, "70", "0");
        group(out, "62", "7");
        group(out, "6", "CONTINUOUS");
    }
    group(out, "0", "ENDTAB");
    group(out, "0", "ENDSEC");
    group(out, "0", "SECTION");
    group(out, "2", "ENTITIES");
}

void dxfTail(Bytes &out) {
    group(out, "0", "ENDSEC");
    group(out, "0", "EOF");
}

// A drawing's first axis points east: the plane Y goes there, X (north) to the second.
void dxfPoint(Bytes &out, QByteArrayView layer, double north, double east, double up, QByteArrayView name,
              Bytes &numbers) {
    numbers.clear();
    appendNumber(numbers, east, '.');
    const qsizetype a = numbers.size();
    appendNumber(numbers, north, '.');
    const qsizetype b = numbers.size();
    appendNumber(numbers, up, '.');
    const QByteArrayView all = numbers.view();
    const QByteArrayView e = all.first(a), n = all.sliced(a, b - a), z = all.sliced(b);
    group(out, "0", "POINT");
    group(out, "8", layer);
    group(out, "10", e);
    group(out, "20", n);
    group(out, "30", z);
    if (name.isEmpty()) return;
    group(out, "0", "TEXT");
    group(out, "8", layer);
    group(out, "10", e);
    group(out, "20", n);
    group(out, "30", z);
    group(out, "40", "2");
    // A line break would end the group's value early.
    out.put("1");
    out.put(Crlf);
    const qsizetype at = out.size();
    out.put(name);
    char *d = out.data();
    for (qsizetype i = at; i < out.size(); ++i)
        if (d[i] == '\r' || d[i] == '\n') d[i] = ' ';
    out.put(Crlf);
}

} // namespace

QString CsvField(const QString &text, QChar separator) {
    if (!text.contains(separator) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString q = text;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString DxfLayerName(const QString &signType) {
    QString out;
    for (QChar c : signType.trimmed()) {
        if (out.size() == 31) break;
        // Letters (Cyrillic ones in the drawing's code page), digits, "$", "-" and "_" only.
        const bool plain =
            c.isLetterOrNumber() || c == QLatin1Char('$') || c == QLatin1Char('-') || c == QLatin1Char('_');
        const bool encodable = c.unicode() < 0x80 || ToWindows1251(QString(c)) != "?";
        out += plain && encodable ? c : QLatin1Char('_');
    }
    return out.isEmpty() ? QStringLiteral("0") : out;
}

QString ExportNumber(const QVariant &v, QChar decimal) {
    Bytes s;
    appendNumber(s, v, char(decimal.unicode()));
    return QString::fromLatin1(s.view());
}

ExportResult ExportPoints(const data::RecordSource &view, const QString &clearance, ExportFormat format,
                          const QString &path, const ExportProgress &progress, data::Database *db) {
    switch (format) {
    case ExportFormat::GeoPackage:
        return ExportPointsGis(view, clearance, GisFormat::GeoPackage, path, progress, db);
    case ExportFormat::Shapefile:
        return ExportPointsGis(view, clearance, GisFormat::Shapefile, path, progress, db);
    case ExportFormat::GeoJson:
        return ExportPointsGis(view, clearance, GisFormat::GeoJson, path, progress, db);
    case ExportFormat::Kml:
        return ExportPointsGis(view, clearance, GisFormat::Kml, path, progress, db);
    default:
        break;
    }
    ExportResult result;
    data::Database &base = db ? *db : *data::Database::current();
    QSaveFile file(path);
    // The file is not written through: a link or another file at the path is replaced whole.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = file.errorString();
        return result;
    }
    // Coordinates are for the user alone, as the card and the merge file are; an older file's
    // wider mode is not taken over.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        result.error = file.errorString();
        file.cancelWriting();
        file.commit();
        return result;
    }
    const bool dxf = format == ExportFormat::Dxf;
    const char sep = format == ExportFormat::Csv1251 ? ';' : ',';
    const char decimal = format == ExportFormat::Csv1251 ? ',' : '.';
    auto write = [&](Bytes &s) {
        const qint64 n = format == ExportFormat::CsvUtf8 ? file.write(s.view().data(), s.size())
                                                         : file.write(to1251(s.view()));
        if (n < 0 && result.error.isEmpty()) result.error = file.errorString();
        s.clear();
    };
    try {
        data::RecordCursor rows(ExportSource(view), &base);
        const Columns c = columnsOf(rows);
        const qint64 total = rows.totalCount();
        Bytes out;
        out.room(Flush + 64 * 1024);
        if (dxf) {
            dxfHead(out, layersOf(base));
        } else {
            // Spreadsheets take a CSV file for UTF-8 only by its byte order mark.
            if (format == ExportFormat::CsvUtf8) file.write("\xEF\xBB\xBF");
            const QStringList head{QStringLiteral("Имя"),       QStringLiteral("X"),
                                   QStringLiteral("Y"),         QStringLiteral("H"),
                                   QStringLiteral("Тип знака"), QStringLiteral("Тип марки"),
                                   QStringLiteral("Поселение"), QStringLiteral("Секретность")};
            out.put(QByteArrayView((head.join(QLatin1Char(sep)) + QLatin1String(Crlf)).toUtf8()));
        }
        // A handful of sign types and secrecy classes over many points: each worked out once.
        QHash<QByteArray, QByteArray> layerOf;
        // The classes seen so far and whether they are masked: four or five in a register.
        std::vector<std::pair<QByteArray, bool>> maskedOf;
        QByteArray mended, mendedSecrecy;
        Bytes numbers;
        if (progress && !progress(0, total)) result.cancelled = true;
        qint64 done = 0;
        while (!result.cancelled && result.error.isEmpty() && rows.next()) {
            const QByteArrayView secrecy = utf8(rows, c.secrecy, mendedSecrecy);
            auto m = std::find_if(maskedOf.begin(), maskedOf.end(), [&](const auto &e) {
                // An empty class may come with no bytes at all: memcmp must not see its null pointer.
                return e.first.size() == secrecy.size() &&
                       (secrecy.isEmpty() ||
                        std::memcmp(e.first.constData(), secrecy.data(), size_t(secrecy.size())) == 0);
            });
            if (m == maskedOf.end()) {
                maskedOf.emplace_back(secrecy.toByteArray(),
                                      data::SecrecyMasked(clearance, text(rows.value(c.secrecy))));
                m = maskedOf.end() - 1;
            }
            const bool masked = m->second;
            if (dxf) {
                double north = 0, east = 0, up = 0;
                if (masked) {
                    ++result.masked;
                } else if (!rows.number(c.x, &north) || !rows.number(c.y, &east)) {
                    ++result.unplaced;
                } else {
                    if (!rows.number(c.h, &up)) up = 0;
                    const QByteArrayView sign = rows.text(c.sign);
                    auto l = layerOf.constFind(QByteArray::fromRawData(sign.data(), sign.size()));
                    if (l == layerOf.constEnd())
                        l = layerOf.insert(sign.toByteArray(),
                                           DxfLayerName(QString::fromUtf8(sign)).toUtf8());
                    dxfPoint(out, *l, north, east, up, utf8(rows, c.name, mended), numbers);
                    ++result.written;
                }
            } else {
                appendField(out, utf8(rows, c.name, mended), sep);
                out.put(sep);
                if (masked) {
                    out.put(sep);
                    out.put(sep);
                    ++result.masked;
                } else {
                    double v = 0;
                    if (rows.number(c.x, &v)) appendNumber(out, v, decimal);
                    out.put(sep);
                    if (rows.number(c.y, &v)) appendNumber(out, v, decimal);
                    out.put(sep);
                    if (rows.number(c.h, &v)) appendNumber(out, v, decimal);
                }
                for (int f : {c.sign, c.mark, c.settlement}) {
                    out.put(sep);
                    appendField(out, utf8(rows, f, mended), sep);
                }
                out.put(sep);
                appendField(out, secrecy, sep);
                out.put(Crlf);
                ++result.written;
            }
            if (out.size() >= Flush) write(out);
            if (++done % Chunk == 0 && progress && !progress(done, std::max(total, done)))
                result.cancelled = true;
        }
        if (!result.cancelled && result.error.isEmpty()) {
            if (dxf) dxfTail(out);
            write(out);
            if (progress) progress(std::max(total, done), std::max(total, done));
        }
    } catch (const data::DbError &e) {
        result.error = e.text();
    }
    if (result.cancelled || !result.error.isEmpty()) {
        file.cancelWriting();
        file.commit();
        result.written = result.masked = result.unplaced = 0;
        return result;
    }
    if (!file.commit()) result.error = file.errorString();
    return result;
}

} // namespace nortap::documents

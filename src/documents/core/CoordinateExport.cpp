#include "CoordinateExport.h"

#include "MergeFile.h"
#include "data/RecordCursor.h"
#include "data/Schema.h"
#include "data/Secrecy.h"

#include <QLocale>
#include <QSaveFile>
#include <QSet>
#include <charconv>
#include <cmath>

namespace nortap::documents {

namespace {

const QString Points = QStringLiteral("Точки геодезические");
const QString SignTypes = QStringLiteral("Типы знаков");
const QString MarkTypes = QStringLiteral("Марки");
const QString Settlements = QStringLiteral("Поселения");
const QString Crlf = QStringLiteral("\r\n");

// Rows between two flushes to the file and two reports of progress.
constexpr int Chunk = 512;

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

bool hasNumber(const QVariant &v) {
    bool ok = false;
    if (!v.isNull()) v.toDouble(&ok);
    return ok;
}

// The shortest text that reads back as the same number, in plain notation; the same text as
// QString::number(v, 'f', shortest), which is kept for zero (no sign) and for numbers past 1e15
// (zeros after the shortest digits, not the exact integer).
void appendNumber(QString &out, double v, QChar decimal) {
    const qsizetype at = out.size();
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (v == 0.0)
        out += QLatin1Char('0');
    else if (std::abs(v) < 1e15 && r.ec == std::errc())
        out += QLatin1String(buf, r.ptr - buf);
    else
        out += QString::number(v, 'f', QLocale::FloatingPointShortest);
    if (decimal == QLatin1Char('.')) return;
    for (qsizetype i = at; i < out.size(); ++i)
        if (out[i] == QLatin1Char('.')) out[i] = decimal;
}

void appendNumber(QString &out, const QVariant &v, QChar decimal) {
    bool ok = false;
    const double d = v.isNull() ? 0.0 : v.toDouble(&ok);
    if (ok) appendNumber(out, d, decimal);
}

QByteArray encode(const QString &s, ExportFormat f) {
    return f == ExportFormat::CsvUtf8 ? s.toUtf8() : ToWindows1251(s);
}

void group(QString &out, int code, const QString &value) {
    out += QString::number(code);
    out += Crlf;
    out += value;
    out += Crlf;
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

QString dxfHead(const QStringList &layers) {
    QString out;
    group(out, 0, QStringLiteral("SECTION"));
    group(out, 2, QStringLiteral("HEADER"));
    group(out, 9, QStringLiteral("$ACADVER"));
    group(out, 1, QStringLiteral("AC1009"));
    group(out, 9, QStringLiteral("$DWGCODEPAGE"));
    group(out, 3, QStringLiteral("ANSI_1251"));
    group(out, 0, QStringLiteral("ENDSEC"));
    group(out, 0, QStringLiteral("SECTION"));
    group(out, 2, QStringLiteral("TABLES"));
    group(out, 0, QStringLiteral("TABLE"));
    group(out, 2, QStringLiteral("LAYER"));
    group(out, 70, QString::number(layers.size()));
    for (const QString &l : layers) {
        group(out, 0, QStringLiteral("LAYER"));
        group(out, 2, l);
        group(out, 70, QStringLiteral("0"));
        group(out, 62, QStringLiteral("7"));
        group(out, 6, QStringLiteral("CONTINUOUS"));
    }
    group(out, 0, QStringLiteral("ENDTAB"));
    group(out, 0, QStringLiteral("ENDSEC"));
    group(out, 0, QStringLiteral("SECTION"));
    group(out, 2, QStringLiteral("ENTITIES"));
    return out;
}

QString dxfTail() {
    QString out;
    group(out, 0, QStringLiteral("ENDSEC"));
    group(out, 0, QStringLiteral("EOF"));
    return out;
}

// A drawing's first axis points east: the plane Y goes there, X (north) to the second.
void dxfPoint(QString &out, const QString &layer, const QVariant &x, const QVariant &y, const QVariant &h,
              const QString &name) {
    const double north = x.toDouble(), east = y.toDouble(), up = hasNumber(h) ? h.toDouble() : 0.0;
    const QString e = ExportNumber(east, QLatin1Char('.')), n = ExportNumber(north, QLatin1Char('.')),
                  z = ExportNumber(up, QLatin1Char('.'));
    group(out, 0, QStringLiteral("POINT"));
    group(out, 8, layer);
    group(out, 10, e);
    group(out, 20, n);
    group(out, 30, z);
    if (name.isEmpty()) return;
    group(out, 0, QStringLiteral("TEXT"));
    group(out, 8, layer);
    group(out, 10, e);
    group(out, 20, n);
    group(out, 30, z);
    group(out, 40, QStringLiteral("2"));
    // A line break would end the group's value early.
    QString label = name;
    label.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    group(out, 1, label);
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
    QString s;
    appendNumber(s, v, decimal);
    return s;
}

data::RecordSource ExportSource(const data::RecordSource &view) {
    data::RecordSource s = data::schema::points();
    s.baseColumns = {QStringLiteral("Код"), QStringLiteral("Имя"), QStringLiteral("X"),
                     QStringLiteral("Y"),   QStringLiteral("Z"),   QStringLiteral("Секрет")};
    s.joins = {{SignTypes, QStringLiteral("Тип"), false},
               {MarkTypes, QStringLiteral("Марка"), false},
               {Settlements, QStringLiteral("Поселение"), false}};
    s.joinedColumns = {{SignTypes, QStringLiteral("Наименование")},
                       {MarkTypes, QStringLiteral("Имя")},
                       {Settlements, QStringLiteral("Название")}};
    s.filter = view.filter;
    // The mark type's Имя stands beside the point's: the view's plain names mean the point's.
    for (data::SortKey k : view.order) {
        if (!k.field.contains(QLatin1Char('.'))) k.field = Points + QLatin1Char('.') + k.field;
        s.order << k;
    }
    return s;
}

ExportResult ExportPoints(const data::RecordSource &view, const QString &clearance, ExportFormat format,
                          const QString &path, const ExportProgress &progress, data::Database *db) {
    ExportResult result;
    data::Database &base = db ? *db : *data::Database::current();
    QSaveFile file(path);
    // The file is not written through: a link or another file at the path is replaced whole.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = file.errorString();
        return result;
    }
    const bool dxf = format == ExportFormat::Dxf;
    const QChar sep = format == ExportFormat::Csv1251 ? QLatin1Char(';') : QLatin1Char(',');
    const QChar decimal = format == ExportFormat::Csv1251 ? QLatin1Char(',') : QLatin1Char('.');
    auto write = [&](const QString &s) {
        if (file.write(encode(s, format)) < 0 && result.error.isEmpty()) result.error = file.errorString();
    };
    try {
        data::RecordCursor rows(ExportSource(view), &base);
        const Columns c = columnsOf(rows);
        const qint64 total = rows.totalCount();
        QString out;
        if (dxf) {
            out = dxfHead(layersOf(base));
        } else {
            // Spreadsheets take a CSV file for UTF-8 only by its byte order mark.
            if (format == ExportFormat::CsvUtf8) file.write("\xEF\xBB\xBF");
            const QStringList head{QStringLiteral("Имя"),       QStringLiteral("X"),
                                   QStringLiteral("Y"),         QStringLiteral("H"),
                                   QStringLiteral("Тип знака"), QStringLiteral("Тип марки"),
                                   QStringLiteral("Поселение"), QStringLiteral("Секретность")};
            out = head.join(sep) + Crlf;
        }
        // Sign type -> layer: a handful of types over many points.
        QHash<QString, QString> layerOf;
        auto layer = [&](const QString &sign) -> const QString & {
            auto it = layerOf.constFind(sign);
            if (it == layerOf.constEnd()) it = layerOf.insert(sign, DxfLayerName(sign));
            return *it;
        };
        if (progress && !progress(0, total)) result.cancelled = true;
        qint64 done = 0;
        while (!result.cancelled && result.error.isEmpty() && rows.next()) {
            const QVariant &secrecy = rows.value(c.secrecy);
            const bool masked = data::SecrecyMasked(clearance, secrecy);
            const QString name = text(rows.value(c.name));
            if (dxf) {
                const QVariant &x = rows.value(c.x), &y = rows.value(c.y);
                if (masked) {
                    ++result.masked;
                } else if (!hasNumber(x) || !hasNumber(y)) {
                    ++result.unplaced;
                } else {
                    dxfPoint(out, layer(text(rows.value(c.sign))), x, y, rows.value(c.h), name);
                    ++result.written;
                }
            } else {
                out += CsvField(name, sep);
                out += sep;
                if (masked) {
                    out += sep;
                    out += sep;
                    ++result.masked;
                } else {
                    appendNumber(out, rows.value(c.x), decimal);
                    out += sep;
                    appendNumber(out, rows.value(c.y), decimal);
                    out += sep;
                    appendNumber(out, rows.value(c.h), decimal);
                }
                for (int f : {c.sign, c.mark, c.settlement, c.secrecy}) {
                    out += sep;
                    out += CsvField(text(rows.value(f)), sep);
                }
                out += Crlf;
                ++result.written;
            }
            if (++done % Chunk == 0) {
                write(out);
                out.clear();
                if (progress && !progress(done, std::max(total, done))) result.cancelled = true;
            }
        }
        if (!result.cancelled && result.error.isEmpty()) {
            if (dxf) out += dxfTail();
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

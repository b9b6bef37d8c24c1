/*
 * Builds a Jet 3 or Jet 4 database file in memory from a File description and can save it to disk.
 * Writer keeps a growing list of pages, and a page's index in it is its number in the file. Column
 * values become bytes, bytes become rows, and rows are packed onto pages. run() fixes the order:
 * it reserves definition pages, writes rows, collects usage maps, and only then fills in the
 * definitions, which need the row counts and map pointers. Bad input ends in a std::runtime_error,
 * so no partial image is returned.
 */
#include "JetWriter.h"

#include <QDate>
#include <QDateTime>
#include <QFile>

#include <cmath>
#include <cstring>
#include <iconv.h>
#include <map>
#include <stdexcept>
#include <vector>

namespace nortap::test::jet {

namespace {

using Bytes = std::vector<unsigned char>;

// Stores the low 16 bits, low byte first, and silently drops anything higher. The result does not
// depend on the byte order of the host.
void put16(unsigned char *p, quint32 v) {
    p[0] = v & 0xff, p[1] = (v >> 8) & 0xff;
}
void put32(unsigned char *p, quint32 v) {
    put16(p, v & 0xffff), put16(p + 2, v >> 16);
}
void app16(Bytes &b, quint32 v) {
    b.push_back(v & 0xff), b.push_back((v >> 8) & 0xff);
}
void app32(Bytes &b, quint32 v) {
    app16(b, v & 0xffff), app16(b, v >> 16);
}
void app(Bytes &b, const Bytes &x) {
    b.insert(b.end(), x.begin(), x.end());
}

// Every failure found here leaves through this one exception. Being noreturn, it lets callers go
// on without a dummy return value.
[[noreturn]] void fail(const QString &what) {
    throw std::runtime_error(what.toStdString());
}

// Plain RC4, applied in place. The key schedule is rebuilt on each call, so the same key and
// length run over the result restore the input.
void rc4(const unsigned char *key, int keyLen, unsigned char *buf, int n) {
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = (unsigned char)i;
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + key[i % keyLen] + s[i]) & 0xff;
        std::swap(s[i], s[j]);
    }
    for (int k = 0, i = 0, j = 0; k < n; ++k) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        buf[k] ^= s[(s[i] + s[j]) & 0xff];
    }
}

// Bytes a type takes in the fixed part of a row. Bool counts as fixed but takes 0 bytes, because
// its value lives in the row's bit mask; callers must therefore test for >= 0, not > 0.
int fixedSize(int type) {
    switch (type) {
    case Bool:
        return 0;
    case Byte:
        return 1;
    case Integer:
        return 2;
    case Long:
    case Single:
        return 4;
    case Money:
    case Double:
    case DateTime:
        return 8;
    case Guid:
        return 16;
    case Numeric:
        return 17;
    default:
        return -1; // variable
    }
}

// Holds the whole file while it is built. The File is kept by reference and must outlive the
// writer. Any version other than 3 is written in the Jet 4 form with 4096-byte pages.
struct Writer {
    const File &file;
    bool jet3;
    int ps;
    int rco; // row count offset of data pages
    // Adding a page can move the inner vectors, so a Bytes & taken from here is stale after
    // newPage(). Code that may add a page fetches its reference afterwards or indexes again.
    std::vector<Bytes> pages;
    iconv_t toCp = iconv_t(-1);

    // Only Jet 3 needs a converter, since its text is stored in the file's code page; Jet 4 text
    // stays UTF-16 and leaves toCp at its "not open" value.
    explicit Writer(const File &f)
        : file(f), jet3(f.version == 3), ps(jet3 ? 2048 : 4096), rco(jet3 ? 8 : 12) {
        if (jet3) {
            const QByteArray name = "CP" + QByteArray::number(f.codePage);
            toCp = iconv_open(name.constData(), "UTF-16LE");
            if (toCp == iconv_t(-1)) fail(QStringLiteral("no code page %1").arg(f.codePage));
        }
    }
    ~Writer() {
        if (toCp != iconv_t(-1)) iconv_close(toCp);
    }

    // Pages start zero-filled, so writers set only the bytes that differ from zero.
    quint32 newPage() {
        pages.emplace_back(size_t(ps), 0);
        return quint32(pages.size() - 1);
    }

    // Text as stored in a column: code page bytes for Jet 3, where compress has no effect, and
    // UTF-16LE or its compressed form for Jet 4.
    Bytes text(const QString &s, bool compress) {
        Bytes b;
        if (jet3) {
            QByteArray in(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
            std::vector<char> out(size_t(s.size()) * 4 + 4);
            char *ip = in.data(), *op = out.data();
            size_t il = size_t(in.size()), ol = out.size();
            // iconv moves op forward as it writes, so op marks the end of the converted bytes. A
            // character the code page lacks makes it return -1, which stops the build instead of
            // storing a substitute.
            if (iconv(toCp, &ip, &il, &op, &ol) == size_t(-1))
                fail(QStringLiteral("«%1» is not in the code page").arg(s));
            b.assign(out.data(), op);
            return b;
        }
        // A zero byte switches modes in compressed text, so one character with a zero low byte,
        // such as U+0400, sends the whole string out uncompressed.
        bool canCompress = compress;
        for (QChar c : s)
            if (c.unicode() == 0 || (c.unicode() & 0xff) == 0) canCompress = false;
        if (!canCompress) {
            for (QChar c : s)
                app16(b, c.unicode());
            return b;
        }
        // The text starts in one-byte mode after the FF FE mark, and a zero byte goes in at each
        // change between one-byte and two-byte runs. "Aя" becomes FF FE 41 00 4F 04: 41 for A, 00
        // for the switch, then U+044F low byte first.
        b = {0xff, 0xfe};
        bool compressed = true;
        for (QChar c : s) {
            const bool one = c.unicode() <= 0xff;
            if (one != compressed) {
                b.push_back(0);
                compressed = one;
            }
            if (one)
                b.push_back((unsigned char)c.unicode());
            else
                app16(b, c.unicode());
        }
        return b;
    }

    // Long value storage: inline, one long-value row, or a chain of them.
    quint32 lvalPage = 0;
    // State of the long-value page being filled. lvalTop is its lowest used byte: data grows down
    // from the page end while the row offsets grow up from rco + 2. lvalPage 0 means no page is
    // open, which cannot clash because page 0 is the header.
    int lvalRows = 0;
    int lvalTop = 0;
    quint32 addLvalRow(const Bytes &data) {
        // The extra 2 bytes are the row's entry in the offset table, which uses up the same free
        // gap as the data.
        const int need = int(data.size()) + 2;
        if (!lvalPage || lvalRows >= 255 || lvalTop - (rco + 2 + lvalRows * 2) < need) {
            lvalPage = newPage();
            Bytes &p = pages[lvalPage];
            p[0] = 1, p[1] = 1;
            std::memcpy(&p[4], "LVAL", 4);
            lvalRows = 0;
            lvalTop = ps;
        }
        Bytes &p = pages[lvalPage];
        lvalTop -= int(data.size());
        std::memcpy(&p[size_t(lvalTop)], data.data(), data.size());
        put16(&p[size_t(rco + 2 + lvalRows * 2)], quint32(lvalTop));
        ++lvalRows;
        put16(&p[size_t(rco)], quint32(lvalRows));
        put16(&p[2], quint32(lvalTop - (rco + 2 + lvalRows * 2)));
        // Row pointer: page number above the low byte, row index in it. The limit of 255 rows a
        // page keeps the index within that byte; page 7, row 2 gives 0x702.
        return lvalPage << 8 | quint32(lvalRows - 1);
    }
    // Turns a memo or OLE value into its 12-byte header, followed by the data when it is inline.
    // The top two bits of the length word tell the storage: 0x80000000 inline, 0x40000000 a single
    // row, neither a chain.
    Bytes longValue(const Bytes &data) {
        Bytes h(12, 0);
        const int room = ps - rco - 2 - 2 - 4; // one row on an empty long-value page
        if (int(data.size()) <= file.inlineMemoLimit) {
            put32(&h[0], quint32(data.size()) | 0x80000000u);
            app(h, data);
        } else if (int(data.size()) <= room) {
            put32(&h[0], quint32(data.size()) | 0x40000000u);
            put32(&h[4], addLvalRow(data));
        } else {
            // Chain: written last piece first so that each piece knows the next.
            quint32 next = 0;
            // Pieces are room - 4 bytes long because each row begins with a 4-byte pointer to the
            // next. In Jet 4 room is 4076, so a 10000-byte value above the inline limit splits
            // into 4072, 4072 and 1856 bytes.
            std::vector<Bytes> pieces;
            for (size_t at = 0; at < data.size(); at += size_t(room - 4))
                pieces.emplace_back(data.begin() + long(at),
                                    data.begin() + long(std::min(data.size(), at + size_t(room - 4))));
            for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
                Bytes row;
                app32(row, next);
                app(row, *it);
                lvalPage = 0; // each piece on a page of its own
                next = addLvalRow(row);
            }
            put32(&h[0], quint32(data.size()));
            // After the backward loop next points at the first piece, which is where a reader
            // starts. The last piece carries 0, the end of the chain.
            put32(&h[4], next);
        }
        return h;
    }

    // Encodes one value that is present. row() handles nulls and Bool itself, so a Bool arriving
    // here would fall into the default case and throw. Fixed types must yield exactly fixedSize()
    // bytes, as row() copies the result straight into the column's slot.
    Bytes value(const Column &c, const QVariant &v) {
        Bytes b;
        switch (c.type) {
        case Byte:
            b.push_back((unsigned char)v.toInt());
            break;
        case Integer:
            app16(b, quint32(qint16(v.toInt())));
            break;
        case Long:
            app32(b, quint32(qint32(v.toLongLong())));
            break;
        case Money: {
            // Money is a 64-bit integer counting ten-thousandths, stored low half first: 12.34
            // becomes 123400. Rounding matters, as the product of a double may fall just short of
            // the whole number.
            const qint64 m = std::llround(v.toDouble() * 10000.0);
            app32(b, quint32(quint64(m) & 0xffffffffu)), app32(b, quint32(quint64(m) >> 32));
            break;
        }
        case Single: {
            const float f = v.toFloat();
            quint32 x;
            std::memcpy(&x, &f, 4);
            app32(b, x);
            break;
        }
        case Double:
        case DateTime: {
            double d = v.toDouble();
            if (c.type == DateTime) {
                QDate date;
                int secs = 0;
                if (v.typeId() == QMetaType::QDate)
                    date = v.toDate();
                else {
                    const QDateTime dt = v.toDateTime();
                    date = dt.date();
                    secs = dt.time().msecsSinceStartOfDay() / 1000;
                }
                // Dates count days from 30 December 1899, with the time as a fraction of a day;
                // milliseconds are dropped.
                const qint64 days = QDate(1899, 12, 30).daysTo(date);
                const double frac = secs / 86400.0;
                // Before day zero the fraction is still a distance from zero, so it is subtracted.
                // 1 January 1900 at 12:00 gives 2.5, while 29 December 1899 at 06:00 gives -1.25,
                // not -0.75.
                d = days >= 0 ? days + frac : days - frac;
            }
            quint64 x;
            std::memcpy(&x, &d, 8);
            app32(b, quint32(x & 0xffffffffu)), app32(b, quint32(x >> 32));
            break;
        }
        case Guid: {
            const QByteArray g = v.toByteArray();
            b.assign(g.begin(), g.end());
            // Pads or cuts to 16 bytes, so that a byte array of another length cannot run over the
            // neighbouring column in the fixed area.
            b.resize(16);
            break;
        }
        case Numeric: {
            bool neg = false;
            quint64 u = 0;
            if (c.scale == 0 && (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)) {
                const qint64 x = v.toLongLong();
                neg = x < 0;
                // Adding 1 before negating keeps the lowest qint64 from overflowing. Whole numbers
                // with scale 0 take this path to stay exact; the other branch goes through a
                // double.
                u = neg ? quint64(-(x + 1)) + 1 : quint64(x);
            } else {
                long double x = v.toDouble();
                for (int i = 0; i < c.scale; ++i)
                    x *= 10;
                neg = x < 0;
                u = quint64(std::llround(std::fabs(double(x))));
            }
            b.push_back(neg ? 0x80 : 0);
            // Sign byte, then the magnitude as four 32-bit words, highest word first but each word
            // low byte first. The upper two are zero, so magnitudes are held to 64 bits. -12.5
            // with scale 2 is 80, eight zero bytes, four more zeros, then E2 04 00 00 for 1250.
            app32(b, 0), app32(b, 0), app32(b, quint32(u >> 32)), app32(b, quint32(u & 0xffffffffu));
            break;
        }
        case Text:
            b = text(v.toString(), c.compressed);
            break;
        case Memo:
            b = longValue(text(v.toString(), c.compressed));
            break;
        case Ole: {
            const QByteArray raw = v.toByteArray();
            b = longValue(Bytes(raw.begin(), raw.end()));
            break;
        }
        case Binary: {
            const QByteArray raw = v.toByteArray();
            b.assign(raw.begin(), raw.end());
            break;
        }
        default:
            fail(QStringLiteral("type %1").arg(c.type));
        }
        return b;
    }

    // Where each column lives in a row. An entry that does not apply is 0, so fixedSize() has to
    // decide which of the two vectors to read. Long, Text, Integer, Memo give offsets 0, 0, 4, 0,
    // indexes 0, 0, 0, 1, fixedBytes 6 and varCount 2.
    struct Layout {
        std::vector<int> fixedOffset, varIndex; // per column
        int fixedBytes = 0, varCount = 0;
    };
    Layout layout(const Table &t) {
        Layout l;
        for (const Column &c : t.columns) {
            const int fs = fixedSize(c.type);
            l.fixedOffset.push_back(fs >= 0 ? l.fixedBytes : 0);
            l.varIndex.push_back(fs >= 0 ? 0 : l.varCount);
            if (fs >= 0)
                l.fixedBytes += fs;
            else
                ++l.varCount;
        }
        return l;
    }

    // Builds one row: column count, fixed area, variable data, the variable offsets with their
    // count, then the bit mask. Long values are written to their own pages on the way. In Jet 4 a
    // Long 5 and uncompressed "AB" give 02 00, 05 00 00 00, 41 00 42 00, end 0A 00, offset 06 00,
    // count 01 00, mask 03.
    Bytes row(const Table &t, const Layout &l, const QVariantList &values) {
        const int n = int(t.columns.size());
        if (values.size() != n)
            fail(QStringLiteral("%1: a row of %2 values for %3 columns")
                     .arg(t.name)
                     .arg(values.size())
                     .arg(n));
        Bytes fixed(size_t(l.fixedBytes), 0), var;
        Bytes mask(size_t((n + 7) / 8), 0);
        std::vector<int> varOffsets;
        const int head = jet3 ? 1 : 2;
        for (int i = 0; i < n; ++i) {
            const Column &c = t.columns[i];
            const QVariant &v = values[i];
            const bool isFixed = fixedSize(c.type) >= 0;
            bool present = !v.isNull();
            // For Bool the mask bit is the value itself, so null and false are stored alike.
            if (c.type == Bool) present = v.toBool();
            // Recorded even for a null column, before its data would be added. A null thus starts
            // where the next column starts and has length zero, and the offset table keeps one
            // entry per variable column.
            if (!isFixed) varOffsets.push_back(head + l.fixedBytes + int(var.size()));
            if (present) mask[size_t(i / 8)] |= (unsigned char)(1 << (i % 8));
            if (!present || c.type == Bool) continue;
            const Bytes b = value(c, v);
            if (isFixed)
                std::memcpy(&fixed[size_t(l.fixedOffset[i])], b.data(), b.size());
            else
                app(var, b);
        }
        Bytes r;
        if (jet3)
            r.push_back((unsigned char)n);
        else
            app16(r, quint32(n));
        app(r, fixed);
        app(r, var);
        const int eod = int(r.size());
        if (l.varCount > 0) {
            if (jet3) {
                r.push_back((unsigned char)eod);
                // Offsets go in reverse column order, right after the end-of-data offset. All are
                // measured from the start of the row, so they include the column count and the
                // fixed area.
                for (int k = int(varOffsets.size()) - 1; k >= 0; --k)
                    r.push_back((unsigned char)varOffsets[size_t(k)]);
                r.push_back((unsigned char)l.varCount);
            } else {
                app16(r, quint32(eod));
                for (int k = int(varOffsets.size()) - 1; k >= 0; --k)
                    app16(r, quint32(varOffsets[size_t(k)]));
                app16(r, quint32(l.varCount));
            }
        }
        app(r, mask);
        // Jet 3 offsets are single bytes. The limit keeps them from wrapping around without
        // notice.
        if (jet3 && r.size() > 256)
            fail(QStringLiteral("%1: Jet 3 rows over 256 bytes are not written").arg(t.name));
        return r;
    }

    // Data pages of one table: rows packed from the end of each page down.
    struct DataPage {
        quint32 no = 0;
        int rows = 0, top = 0;
    };
    // The page addRow() is filling, the list that collects the table's data pages, and the
    // definition page stamped on each of them. All three must be set for a table before its first
    // row; a fresh DataPage with number 0 forces a new page.
    DataPage cur;
    std::vector<quint32> *tablePages = nullptr;
    quint32 tdefPage = 0;
    // Puts a row on the current page, or on a new one when the gap or the 255-row limit is used
    // up, and returns page and row index. A row too big even for an empty page throws: in Jet 4
    // the most is 4080 bytes.
    std::pair<quint32, int> addRow(const Bytes &r, int flags, bool fresh = false) {
        const int need = int(r.size()) + 2;
        if (need > ps - rco - 2) fail(QStringLiteral("a row of %1 bytes does not fit a page").arg(r.size()));
        if (fresh || !cur.no || cur.rows >= 255 || cur.top - (rco + 2 + cur.rows * 2) < need) {
            cur.no = newPage();
            cur.rows = 0;
            cur.top = ps;
            Bytes &p = pages[cur.no];
            p[0] = 1, p[1] = 1;
            put32(&p[4], tdefPage);
            tablePages->push_back(cur.no);
        }
        Bytes &p = pages[cur.no];
        cur.top -= int(r.size());
        std::memcpy(&p[size_t(cur.top)], r.data(), r.size());
        // Offsets stay below 4096, which leaves the high bits free for the row flags 0x8000 and
        // 0x4000.
        put16(&p[size_t(rco + 2 + cur.rows * 2)], quint32(cur.top | flags));
        ++cur.rows;
        put16(&p[size_t(rco)], quint32(cur.rows));
        put16(&p[2], quint32(cur.top - (rco + 2 + cur.rows * 2)));
        return {cur.no, cur.rows - 1};
    }

    // Builds the table definition as one stream: header, column entries, names, end mark. Its
    // length depends only on the columns and their names, not on the counts and pointers passed
    // in, so run() can call it with zeros to learn how many pages to reserve.
    Bytes tdef(const Table &t, const Layout &l, bool system, qint64 rows, qint64 autoNum, quint32 usage,
               quint32 freeMap) {
        Bytes b(size_t(jet3 ? 43 : 63), 0);
        const int n = int(t.columns.size());
        b[0] = 2, b[1] = 1;
        if (jet3) {
            b[2] = 'V', b[3] = 'C';
            put32(&b[12], quint32(rows));
            put32(&b[16], quint32(autoNum));
            b[20] = system ? 0x53 : 0x4e;
            put16(&b[21], quint32(n)), put16(&b[23], quint32(l.varCount)), put16(&b[25], quint32(n));
            put32(&b[35], usage), put32(&b[39], freeMap);
        } else {
            put32(&b[12], 1625);
            put32(&b[16], quint32(rows));
            put32(&b[20], quint32(autoNum));
            b[24] = 1;
            b[40] = system ? 0x53 : 0x4e;
            put16(&b[41], quint32(n)), put16(&b[43], quint32(l.varCount)), put16(&b[45], quint32(n));
            put32(&b[55], usage), put32(&b[59], freeMap);
        }
        for (int i = 0; i < n; ++i) {
            const Column &c = t.columns[i];
            const int fs = fixedSize(c.type);
            const bool isFixed = fs >= 0;
            // Declared maximum in bytes. Text sizes are given in characters, so Text of 128
            // becomes 256 in Jet 4 and 128 in Jet 3; Memo and OLE columns get 0.
            int len = isFixed ? fs : c.type == Text ? c.size * (jet3 ? 1 : 2) : c.type == Binary ? c.size : 0;
            if (c.type == Bool) len = 1;
            unsigned char flags = isFixed ? 0x03 : 0x02;
            if (c.autoNumber) flags |= 0x04;
            Bytes e(size_t(jet3 ? 18 : 25), 0);
            e[0] = (unsigned char)c.type;
            if (jet3) {
                put16(&e[1], quint32(i)), put16(&e[3], quint32(l.varIndex[size_t(i)])),
                    put16(&e[5], quint32(i));
                put16(&e[9], 0x0419);
                if (c.type == Text || c.type == Memo) put16(&e[11], quint32(file.codePage));
                e[13] = flags;
                put16(&e[14], quint32(l.fixedOffset[size_t(i)])), put16(&e[16], quint32(len));
            } else {
                put32(&e[1], 1625);
                put16(&e[5], quint32(i)), put16(&e[7], quint32(l.varIndex[size_t(i)])),
                    put16(&e[9], quint32(i));
                if (c.type == Numeric)
                    e[11] = (unsigned char)c.precision, e[12] = (unsigned char)c.scale;
                else if (c.type == Text || c.type == Memo)
                    put16(&e[11], 0x0419);
                e[15] = flags;
                e[16] = (c.type == Text || c.type == Memo) && c.compressed ? 0x01 : 0x00;
                put16(&e[21], quint32(l.fixedOffset[size_t(i)])), put16(&e[23], quint32(len));
            }
            app(b, e);
        }
        // Names follow all the column entries, in the same order. Jet 3 puts a one-byte length
        // before code page text, Jet 4 a two-byte length in bytes, not characters, before UTF-16.
        for (const Column &c : t.columns) {
            if (jet3) {
                const Bytes nm = text(c.name, false);
                b.push_back((unsigned char)nm.size());
                app(b, nm);
            } else {
                Bytes nm;
                for (QChar ch : c.name)
                    app16(nm, ch.unicode());
                app16(b, quint32(nm.size()));
                app(b, nm);
            }
        }
        app16(b, 0xffff);
        // Set last because the full length is known only now; the first 8 bytes are not counted.
        put32(&b[8], quint32(b.size() - 8));
        return b;
    }

    // Writes a definition stream over its pages (continuations carry an 8-byte header).
    int tdefPages(size_t size) const {
        // The first page takes ps bytes of the stream and each later one ps - 8, rounded up. In
        // Jet 4, 5000 bytes give 1 + (904 + 4087) / 4088 = 2 pages.
        return size <= size_t(ps) ? 1 : 1 + int((size - size_t(ps) + size_t(ps - 9)) / size_t(ps - 8));
    }
    // The page list must have been reserved for a stream of this same length. The first page needs
    // no separate header, as the stream's own first 8 bytes serve as one.
    void placeTdef(const std::vector<quint32> &at, const Bytes &b) {
        size_t pos = 0;
        for (size_t k = 0; k < at.size(); ++k) {
            Bytes &p = pages[at[k]];
            const size_t start = k == 0 ? 0 : 8;
            const size_t take = std::min(b.size() - pos, size_t(ps) - start);
            std::memcpy(&p[start], &b[pos], take);
            pos += take;
            p[0] = 2, p[1] = 1;
            // Written after the copy, since the stream leaves these bytes zero. Each page points
            // to the next and the last holds 0.
            put32(&p[4], k + 1 < at.size() ? at[k + 1] : 0);
            if (k == 0 && !jet3) put16(&p[2], quint32(ps - int(take) - 8 > 0 ? ps - int(take) - 8 : 0));
        }
    }

    // Usage map rows, collected and written on map pages at the end.
    struct MapRow {
        Bytes bytes;
        // Points into an element of run()'s plan, so that vector must not be resized once the maps
        // are collected.
        quint32 *target; // where the pointer goes
    };
    std::vector<MapRow> maps;
    // A bitmap in the row itself while it fits a quarter of a page; past that (a table of many
    // pages) the row lists map pages, each a bitmap of the pages after the ones before it.
    Bytes usageMap(const std::vector<quint32> &p) {
        // Kind byte 0, the first page covered, then one bit per page. Pages 10, 11 and 19 give
        // start 10 and the bitmap bytes 03 02. An empty list gives six zero bytes.
        Bytes m(5, 0);
        if (p.empty()) {
            m.push_back(0);
            return m;
        }
        const quint32 lo = *std::min_element(p.begin(), p.end());
        const quint32 hi = *std::max_element(p.begin(), p.end());
        if ((hi - lo) / 8 + 1 <= quint32(ps / 4)) {
            put32(&m[1], lo);
            m.resize(5 + (hi - lo) / 8 + 1, 0);
            for (quint32 x : p)
                m[5 + (x - lo) / 8] |= (unsigned char)(1 << ((x - lo) % 8));
            return m;
        }
        // Pages covered by one map page: its size less a 4-byte header, times 8, or 32736 in Jet
        // 4. Here bits count from page 0 of the file, not from the lowest page in the list.
        const quint32 bits = quint32(ps - 4) * 8;
        Bytes r(1 + 4 * (hi / bits + 1), 0);
        r[0] = 1;
        for (quint32 k = 0; k <= hi / bits; ++k) {
            const quint32 page = newPage();
            pages[page][0] = 0x05;
            pages[page][1] = 0x01;
            put32(&r[1 + 4 * k], page);
            for (quint32 x : p)
                if (x / bits == k) pages[page][4 + (x % bits) / 8] |= (unsigned char)(1 << (x % 8));
        }
        return r;
    }

    // Lays out the file. Page numbers come from the order of the newPage() calls, so moving a step
    // changes where things land: the catalog's definition must stay the third page taken.
    QByteArray run() {
        // What is known of one table between the passes. A null t marks the catalog, whose columns
        // are in sys; for the others t points into file.tables.
        struct Planned {
            const Table *t;
            Table sys;
            Layout l;
            std::vector<quint32> tdefAt;
            std::vector<quint32> data;
            quint32 usage = 0, freeMap = 0;
            qint64 rows = 0, autoNum = 0;
        };
        newPage();                          // 0: the header
        const quint32 mapPage1 = newPage(); // 1: usage maps (more at the end if needed)
        pages[mapPage1][0] = 1, pages[mapPage1][1] = 1;

        // The catalog's definition at page 2, the tables' definitions after it.
        Table sys;
        sys.name = QStringLiteral("MSysObjects");
        sys.columns = {col("Id", Long, 0),      col("ParentId", Long, 0), col("Name", Text, 128),
                       col("Type", Integer, 0), col("Flags", Long, 0),    col("LvProp", Ole, 0)};
        std::vector<Planned> plan(size_t(file.tables.size() + 1));
        plan[0].t = nullptr;
        plan[0].sys = sys;
        for (int i = 0; i < file.tables.size(); ++i)
            plan[size_t(i + 1)].t = &file.tables[i];
        for (Planned &p : plan) {
            const Table &t = p.t ? *p.t : p.sys;
            p.l = layout(t);
            // A trial build with zero counts, used only for its size. Definition pages are
            // reserved before any row because data pages carry the definition's page number.
            const int np = tdefPages(tdef(t, p.l, !p.t, 0, 0, 0, 0).size());
            for (int k = 0; k < np; ++k)
                p.tdefAt.push_back(newPage());
        }

        // Rows of the user tables.
        for (size_t i = 1; i < plan.size(); ++i) {
            Planned &p = plan[i];
            const Table &t = *p.t;
            tdefPage = p.tdefAt[0];
            tablePages = &p.data;
            cur = DataPage();
            // Starts a new long-value page, so tables do not share one. These pages are not added
            // to p.data and so do not appear in the table's usage map.
            lvalPage = 0;
            std::map<int, std::pair<quint32, int>> movedAt;
            // Moved rows are stored first, flagged 0x8000, because the 4-byte pointer left in the
            // row's normal place needs their final page and index.
            for (int r : t.moved) {
                auto at = addRow(row(t, p.l, t.rows[r]), 0x8000);
                movedAt[r] = at;
            }
            // Ordinary rows and pointers begin on a page of their own, apart from the moved rows
            // just written.
            cur = DataPage();
            qint64 maxKey = 0;
            for (int r = 0; r < t.rows.size(); ++r) {
                // Deleted rows count towards the highest key too, though not towards the row count
                // below.
                for (int c = 0; c < t.columns.size(); ++c)
                    if (t.columns[c].autoNumber) maxKey = std::max(maxKey, t.rows[r][c].toLongLong());
                if (t.moved.contains(r)) {
                    Bytes ptr;
                    app32(ptr, movedAt[r].first << 8 | quint32(movedAt[r].second));
                    addRow(ptr, 0x4000);
                } else {
                    addRow(row(t, p.l, t.rows[r]), t.deleted.contains(r) ? 0x8000 : 0);
                }
                if (!t.deleted.contains(r)) ++p.rows;
            }
            // A declared count overrides the real one, and 0 is a valid override; only a negative
            // value means "use the count". For lastAutoNumber it is 0 that means "use the highest
            // key".
            if (t.declaredRows >= 0) p.rows = t.declaredRows;
            p.autoNum = t.lastAutoNumber ? t.lastAutoNumber : maxKey;
        }
        // The catalog rows.
        {
            Planned &p = plan[0];
            // The catalog's first definition page: pages 0 and 1 are taken above and plan[0] is
            // served first.
            tdefPage = 2;
            tablePages = &p.data;
            cur = DataPage();
            for (size_t i = 1; i < plan.size(); ++i) {
                const Table::CatalogRow &c = plan[i].t->catalog;
                // Id is the first page of the table's definition, through which a reader finds the
                // table. The catalog gets no row for itself.
                addRow(row(sys, p.l,
                           {c.nullId ? QVariant() : QVariant(plan[i].tdefAt[0]), 0x0f000001, plan[i].t->name,
                            c.nullType ? QVariant() : QVariant(c.type), c.flags, QVariant()}),
                       0);
                ++p.rows;
            }
        }
        // Usage maps, two rows per table, on page 1 and further map pages.
        for (Planned &p : plan) {
            maps.push_back({usageMap(p.data), &p.usage});
            maps.push_back({usageMap({}), &p.freeMap});
        }
        {
            // Packs rows as addRow() does but keeps its own state, because map pages must not
            // carry a table's definition page or enter its list of data pages.
            DataPage mp{mapPage1, 0, ps};
            for (MapRow &m : maps) {
                const int need = int(m.bytes.size()) + 2;
                if (mp.rows >= 255 || mp.top - (rco + 2 + mp.rows * 2) < need) {
                    mp = DataPage{newPage(), 0, ps};
                    pages[mp.no][0] = 1, pages[mp.no][1] = 1;
                }
                Bytes &pg = pages[mp.no];
                mp.top -= int(m.bytes.size());
                std::memcpy(&pg[size_t(mp.top)], m.bytes.data(), m.bytes.size());
                put16(&pg[size_t(rco + 2 + mp.rows * 2)], quint32(mp.top));
                *m.target = mp.no << 8 | quint32(mp.rows);
                ++mp.rows;
                put16(&pg[size_t(rco)], quint32(mp.rows));
                put16(&pg[2], quint32(mp.top - (rco + 2 + mp.rows * 2)));
            }
        }
        // The definitions are built again, now with real counts and with map pointers filled in
        // through MapRow::target. This has to follow the map loop, or the pointers would still be
        // 0.
        for (Planned &p : plan) {
            const Table &t = p.t ? *p.t : p.sys;
            placeTdef(p.tdefAt, tdef(t, p.l, !p.t, p.rows, p.autoNum, p.usage, p.freeMap));
        }

        // The header page, its fields under the fixed RC4 key.
        Bytes &h = pages[0];
        h[1] = 1;
        std::memcpy(&h[4], "Standard Jet DB", 15);
        h[0x14] = jet3 ? 0 : 1;
        put16(&h[jet3 ? 0x3a : 0x6e], 0x0419);
        put16(&h[0x3c], quint32(file.codePage));
        const unsigned char key[4] = {0xc7, 0xda, 0x39, 0x6b};
        // Runs after the fields at 0x3a or 0x6e and at 0x3c are set, since they lie inside the
        // encrypted range. The version byte at 0x14 lies before it and stays readable.
        rc4(key, 4, &h[0x18], jet3 ? 126 : 128);

        QByteArray out;
        out.reserve(qsizetype(pages.size()) * ps);
        // Pages are joined in index order, so page n begins at byte n * ps.
        for (const Bytes &p : pages)
            out.append(reinterpret_cast<const char *>(p.data()), qsizetype(p.size()));
        return out;
    }
};

} // namespace

QByteArray build(const File &file) {
    return Writer(file).run();
}

void write(const QString &path, const File &file) {
    // Built before the file is opened, so a description that cannot be written throws without
    // truncating a file already at that path.
    const QByteArray bytes = build(file);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        fail(QStringLiteral("cannot write %1").arg(path));
}

} // namespace nortap::test::jet

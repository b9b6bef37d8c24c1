/*
 * Reads the tables of an Access file through libmdb, distrusting what the file says: page numbers,
 * row bounds and row counts are checked, and a mismatch ends in an ImportError. The constructor
 * works in a fixed order: signature, open, catalog, code page, then one definition per user table,
 * because later steps need what earlier ones found. Reading rows goes from the usage map to data
 * pages, to row slots, to field positions, to QVariant values. The steps share libmdb's two page
 * buffers: field positions point into pg_buf, so whatever loads another page while a row is in use
 * must go through alt_pg_buf or put the page back.
 */
#include "MdbReader.h"
#include "data/FileAccess.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <mdbtools.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <iconv.h>
#include <vector>

namespace nortap::data::import {

namespace {

// The low 13 bits of a row slot are the row's offset in the page; the bits above carry flags such
// as the two below, so an offset must be masked before use.
constexpr int OffsetMask = 0x1fff;
constexpr int DeletedRow = 0x8000;  // the row is gone
constexpr int OverflowRow = 0x4000; // the row holds a pointer to where it was moved

QString tr(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// Assembled byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of p. The caller must have made sure that four bytes are there.
quint32 get32(const unsigned char *p) {
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
quint16 get16(const unsigned char *p) {
    return quint16(p[0] | p[1] << 8);
}

// The iconv name of a Windows code page number.
QByteArray charsetName(int cp) {
    switch (cp) {
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 65001:
        return "UTF-8";
    default:
        break;
    }
    // The ISO pages are numbered in step with their parts: 28595 gives ISO-8859-5. Numbers not
    // handled here or above become "CP" plus the number, such as CP1251; whether iconv knows that
    // name shows when it is opened.
    if (cp >= 28591 && cp <= 28599) return "ISO-8859-" + QByteArray::number(cp - 28590);
    return "CP" + QByteArray::number(cp);
}

// Decodes single-byte code page text through a table built once with iconv; other code pages
// go through iconv string by string.
class CodePage {
  public:
    CodePage() = default;
    // Tries all 256 byte values one at a time. A byte that converts to exactly one UTF-16 unit
    // goes into the table, another one becomes U+FFFD. Throws ImportError when iconv does not know
    // the page, which the constructor of MdbReader also uses as a test.
    explicit CodePage(int cp) : cp_(cp) {
        const QByteArray name = charsetName(cp);
        iconv_t cd = iconv_open("UTF-16LE", name.constData());
        if (cd == iconv_t(-1)) throw ImportError(tr("Неизвестная кодовая страница %1.").arg(cp));
        single_ = true;
        for (int b = 0; b < 256; ++b) {
            char in = char(b);
            char16_t out[4] = {};
            char *ip = &in, *op = reinterpret_cast<char *>(out);
            size_t il = 1, ol = sizeof out;
            // Resets the conversion state, so that a byte refused in the previous round cannot
            // influence this one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // out has 8 bytes, so 6 must be left over: one UTF-16 unit written, neither none nor a
            // pair.
            if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || ol != sizeof out - 2) {
                if (errno == EINVAL) single_ = false; // a lead byte: a multi-byte code page
                table_[b] = QChar(0xfffd);
            } else {
                table_[b] = QChar(out[0]);
            }
        }
        // The descriptor is kept open just for multi-byte pages; for single-byte ones the table is
        // enough and cd_ stays at its "none" value, which the destructor tests.
        if (!single_)
            cd_ = cd;
        else
            iconv_close(cd);
    }
    ~CodePage() {
        if (cd_ != iconv_t(-1)) iconv_close(cd_);
    }
    // The members get their defaults first, so the swap hands the source an empty descriptor and
    // exactly one object closes the real one.
    CodePage(CodePage &&o) noexcept { *this = std::move(o); }
    CodePage &operator=(CodePage &&o) noexcept {
        // After the swap the source holds the old descriptor and closes it when destroyed. The
        // table owns nothing, so copying it one way is enough.
        std::swap(cp_, o.cp_);
        std::swap(single_, o.single_);
        std::swap(cd_, o.cd_);
        std::memcpy(table_, o.table_, sizeof table_);
        return *this;
    }
    int number() const { return cp_; }

    // Works on n bytes and does not stop at a NUL, so zero bytes within a text reach the caller.
    // On a single-byte page n bytes give n characters.
    QString decode(const unsigned char *p, int n) const {
        if (single_) {
            QString s(n, Qt::Uninitialized);
            QChar *out = s.data();
            for (int i = 0; i < n; ++i)
                out[i] = table_[p[i]];
            return s;
        }
        // Room for two UTF-16 units per input byte plus a little spare. iconv counts in bytes,
        // hence the doubled size in ol and the halved pointer distance in the result.
        std::vector<char16_t> buf(size_t(n) * 2 + 4);
        char *ip = reinterpret_cast<char *>(const_cast<unsigned char *>(p));
        char *op = reinterpret_cast<char *>(buf.data());
        size_t il = size_t(n), ol = buf.size() * 2;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        while (il > 0) {
            if (iconv(cd_, &ip, &il, &op, &ol) != size_t(-1)) break;
            if (errno == E2BIG) break;
            // Steps over one byte only, so decoding resumes at the next possible character start.
            // A sequence cut off at the end of the text passes here too and leaves replacement
            // characters.
            ++ip, --il; // an undefined byte: a replacement character, then go on
            if (ol < 2) break;
            *reinterpret_cast<char16_t *>(op) = u'\ufffd';
            op += 2, ol -= 2;
        }
        return QString::fromUtf16(buf.data(), qsizetype((op - reinterpret_cast<char *>(buf.data())) / 2));
    }

  private:
    int cp_ = 0;
    bool single_ = true;
    iconv_t cd_ = iconv_t(-1);
    QChar table_[256];
};

// Jet 4 text: UCS-2, or the "compressed" form (FF FE, then runs of one-byte characters and
// UCS-2 pairs, switched by a zero byte).
QString decodeUcs2(const unsigned char *p, int n) {
    // Text with the FF FE mark starts in one-byte mode. For example FF FE 41 42 00 10 04 00 43
    // gives "AB", switches to pairs at the zero, reads 10 04 as U+0410, switches back and ends
    // with "C".
    if (n >= 2 && p[0] == 0xff && p[1] == 0xfe) {
        QString s;
        s.reserve(n);
        bool compressed = true;
        for (int i = 2; i < n;) {
            if (p[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                s.append(QChar(p[i]));
                ++i;
            } else if (i + 1 < n) {
                s.append(QChar(char16_t(p[i] | p[i + 1] << 8)));
                i += 2;
            } else {
                break;
            }
        }
        return s;
    }
    // Without the mark the bytes are plain little-endian pairs. An odd last byte is dropped: 5
    // bytes give 2 characters.
    QString s(n / 2, Qt::Uninitialized);
    QChar *out = s.data();
    for (int i = 0; i + 1 < n; i += 2)
        *out++ = QChar(char16_t(p[i] | p[i + 1] << 8));
    return s;
}

// Access dates: days since 1899-12-30; the fraction is the time of day, also for days before.
QVariant decodeDate(double v) {
    // NaN, infinities and day numbers beyond three million become a null value before they can
    // reach the conversion to an integer.
    if (!std::isfinite(v) || std::fabs(v) > 3.0e6) return QVariant();
    double days = std::trunc(v);
    // The fraction counts forward from midnight even when the day is negative: -1.25 is day -1,
    // 1899-12-29, at 06:00, not 18:00 of the day before.
    qint64 secs = std::llround(std::fabs(v - days) * 86400.0);
    // Rounding can fill up the whole day: 1.999999 has 86399.9 seconds, rounded to 86400, which
    // QTime cannot hold, so it becomes day 2 at midnight. Negative values move one day further
    // back.
    if (secs >= 86400) {
        days += v < 0 ? -1 : 1;
        secs = 0;
    }
    const QDate date = QDate(1899, 12, 30).addDays(qint64(days));
    // A midnight value comes out as a QDate without a time, others as a QDateTime. UTC here keeps
    // the clock time as stored, free of gaps from daylight saving.
    if (secs == 0) return date;
    return QDateTime(date, QTime(0, 0).addSecs(int(secs)), Qt::UTC);
}

// A float as the shortest decimal that reads back as the same float, so 0.1f comes out as 0.1.
double widen(float f) {
    // A direct conversion would carry the float's error along, 0.1f becoming 0.10000000149011612.
    // Going through the shortest decimal text "0.1" gives the double nearest to what was entered.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    double d = f;
    std::from_chars(buf, r.ptr, d);
    return d;
}

// Reads 17 bytes, which the caller must have checked. The result is a qint64 when scale is 0 and
// the value fits, otherwise a double, which may round numbers of more than about 15 digits.
QVariant decodeNumeric(const unsigned char *p, int scale) {
    // Four 32-bit words, most significant first, each little-endian; the sign in byte 0.
    const quint32 w[4] = {get32(p + 1), get32(p + 5), get32(p + 9), get32(p + 13)};
    const bool negative = p[0] & 0x80;
    const quint64 low = quint64(w[2]) << 32 | w[3];
    if (scale == 0 && w[0] == 0 && w[1] == 0 && low <= quint64(std::numeric_limits<qint64>::max()))
        return negative ? -qint64(low) : qint64(low);
    long double d = 0;
    // Puts the four words together in base 2^32, then moves the decimal point: a stored 12345 with
    // scale 2 gives 123.45. The sign is applied last.
    for (quint32 x : w)
        d = d * 4294967296.0L + x;
    for (int i = 0; i < scale; ++i)
        d /= 10;
    return double(negative ? -d : d);
}

// The first three groups are little-endian numbers, while the last eight bytes are printed in
// stored order. Needs 16 bytes at p.
QString decodeGuid(const unsigned char *p) {
    return QString::asprintf("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", get32(p), get16(p + 4),
                             get16(p + 6), p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15]);
}

// Temporarily sets an environment variable (libmdb reads MDB_JET3_CHARSET when it sets up iconv).
class EnvOverride {
  public:
    // Remembers whether the variable existed, not just its value, so that the destructor can tell
    // "was unset" from "was set to nothing". The name is kept as a pointer and must outlive the
    // object.
    EnvOverride(const char *name, const QByteArray &value) : name_(name) {
        had_ = qEnvironmentVariableIsSet(name);
        old_ = qgetenv(name);
        qputenv(name, value);
    }
    ~EnvOverride() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

  private:
    const char *name_;
    bool had_;
    QByteArray old_;
};

} // namespace

// Looks for the signature at bytes 4 to 18, hence the minimum of 19 bytes. A file that cannot be
// opened or is too short answers false instead of throwing. A true result says nothing about the
// pages behind the header.
bool isAccessFile(const QString &path) {
    if (!notARegularFile(path).isEmpty()) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(20);
    if (head.size() < 19) return false;
    const QByteArray sig = head.mid(4, 15);
    return sig == "Standard Jet DB" || sig == "Standard ACE DB";
}

QString jet::typeName(int type) {
    switch (type) {
    case Bool:
        return QStringLiteral("Yes/No");
    case Byte:
        return QStringLiteral("Byte");
    case Integer:
        return QStringLiteral("Integer");
    case Long:
        return QStringLiteral("Long Integer");
    case Money:
        return QStringLiteral("Currency");
    case Single:
        return QStringLiteral("Single");
    case Double:
        return QStringLiteral("Double");
    case DateTime:
        return QStringLiteral("Date/Time");
    case Binary:
        return QStringLiteral("Binary");
    case Text:
        return QStringLiteral("Text");
    case Ole:
        return QStringLiteral("OLE Object");
    case Memo:
        return QStringLiteral("Memo");
    case Guid:
        return QStringLiteral("Replication ID");
    case Numeric:
        return QStringLiteral("Decimal");
    default:
        return QStringLiteral("type 0x%1").arg(type, 2, 16, QLatin1Char('0'));
    }
}

// An exact match wins over one that differs in case, so two columns whose names differ just in
// case can still be told apart. Returns -1 when there is no such column.
int JetTable::indexOf(const QString &column) const {
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name == column) return i;
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(column, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

struct MdbReader::Impl {
    QString path;
    QString fileName; // for messages
    MdbHandle *mdb = nullptr;
    int pageSize = 0;
    quint32 pageCount = 0;
    int version = 0;
    int headerCp = 0;
    CodePage cp;
    bool jet3 = false;

    struct Entry {
        MdbCatalogEntry entry;
        MdbTableDef *def = nullptr; // also when reading it failed half way
        Entry() = default;
        Entry(const Entry &) = delete;
        Entry &operator=(const Entry &) = delete;
        ~Entry() {
            if (def) mdb_free_tabledef(def);
        }
    };
    // entries[i] holds the libmdb definition for tables[i]. readRows relies on equal indices, so
    // both must be filled together and in the same order.
    std::vector<std::unique_ptr<Entry>> entries; // parallel to tables
    QList<JetTable> tables;

    ~Impl() {
        entries.clear(); // before the file they were read from
        if (mdb) mdb_close(mdb);
    }

    [[noreturn]] void damaged(const QString &what) const {
        throw ImportError(tr("Файл «%1» повреждён или обрезан: %2.").arg(fileName, what));
    }
    [[noreturn]] void rowDamaged(const QString &table, qint64 row, const QString &what) const {
        damaged(tr("таблица «%1», строка %2: %3").arg(table, QString::number(row), what));
    }

    // A definition page and the pages it continues on.
    void checkDefinition(quint32 page, const QString &table) {
        // Bytes 4 to 7 of a definition page name the next one, 0 ending the chain. The limit of 65
        // pages stops a chain that loops back on itself. Leaves the last page of the chain in
        // pg_buf, so a caller that needs the first must read it again.
        quint32 p = page;
        for (int n = 0; p != 0; ++n) {
            if (p >= pageCount || n > 64)
                damaged(tr("описание таблицы «%1» ссылается на страницу %2 за концом файла")
                            .arg(table, QString::number(p)));
            if (!mdb_read_pg(mdb, p) || mdb->pg_buf[0] != MDB_PAGE_TABLE)
                damaged(tr("страница %1 не содержит описания таблицы «%2»").arg(p).arg(table));
            p = get32(mdb->pg_buf + 4);
        }
    }

    // The pages a table's usage map lists, checked against the end of the file.
    std::vector<quint32> dataPages(MdbTableDef *def, const QString &table) {
        // Handles the two kinds of usage map, told apart by the first byte: one bitmap stored
        // inline, or a list of pages that hold bitmaps. A set bit means that the table uses the
        // page. A page past the end of the file is thrown as damage rather than left out, since
        // leaving it out would lose rows.
        std::vector<quint32> pages;
        const unsigned char *map = def->usage_map;
        const size_t size = def->map_sz;
        if (!map || size < 1) damaged(tr("у таблицы «%1» нет карты страниц").arg(table));
        auto add = [&](quint64 p) {
            if (p >= pageCount)
                damaged(tr("таблица «%1» занимает страницу %2 за концом файла (%3 страниц)")
                            .arg(table, QString::number(p), QString::number(pageCount)));
            pages.push_back(quint32(p));
        };
        if (map[0] == 0) {
            // Also keeps size - 5 below from wrapping round, as size is unsigned.
            if (size < 5) damaged(tr("карта страниц таблицы «%1» короче заголовка").arg(table));
            // The bitmap follows the number of the first page it covers: with start 100 and a
            // first byte of 0x05, bits 0 and 2 are set and the table uses pages 100 and 102.
            const quint64 start = get32(map + 1);
            for (size_t i = 0; i < (size - 5) * 8; ++i)
                if (map[5 + i / 8] & (1 << (i % 8))) add(start + i);
        } else if (map[0] == 1) {
            // A map page has a 4-byte header and then one bit per page. With 4096-byte pages it
            // covers 32736 pages, so bit 3 of the second map page (k = 1) stands for page 32739.
            const quint64 bits = quint64(pageSize - 4) * 8;
            for (size_t k = 0; 1 + 4 * k + 4 <= size; ++k) {
                const quint32 mp = get32(map + 1 + 4 * k);
                // A zero means that the table uses no page in this stretch. The loop still counts
                // k on, so the stretches after it keep their page numbers.
                if (mp == 0) continue;
                if (mp >= pageCount)
                    damaged(tr("карта страниц таблицы «%1» лежит на странице %2 за концом файла")
                                .arg(table, QString::number(mp)));
                if (mdb_read_alt_pg(mdb, mp) != pageSize || mdb->alt_pg_buf[0] != MDB_PAGE_MAP)
                    damaged(tr("страница %1 не является картой страниц таблицы «%2»").arg(mp).arg(table));
                std::vector<unsigned char> bitmap(mdb->alt_pg_buf + 4, mdb->alt_pg_buf + pageSize);
                for (quint64 i = 0; i < bits; ++i)
                    if (bitmap[i / 8] & (1 << (i % 8))) add(k * bits + i);
            }
        } else {
            damaged(tr("неизвестный вид карты страниц таблицы «%1»").arg(table));
        }
        return pages;
    }

    QString text(const unsigned char *p, int n) const { return jet3 ? cp.decode(p, n) : decodeUcs2(p, n); }

    // A long value (memo or OLE): inline, on one long-value page, or in a chain of them.
    QByteArray longValue(const unsigned char *p, int n, const QString &table, qint64 row) {
        // The 12-byte header starts with the length, whose top two bits tell where the data is:
        // the highest for inline, the next for a single piece elsewhere, neither for a chain.
        // Pages are read through alt_pg_buf, so the row in pg_buf stays valid for the fields still
        // to be decoded.
        if (n < MDB_MEMO_OVERHEAD) rowDamaged(table, row, tr("длинное значение короче заголовка"));
        const quint32 head = get32(p);
        const quint32 length = head & 0x3fffffff;
        if (head & 0x80000000)
            return QByteArray(reinterpret_cast<const char *>(p + 12), qMin<int>(n - 12, int(length)));
        // The pointer holds the page in its upper 24 bits and the row in the low byte: 0x1203 is
        // row 3 on page 18.
        quint32 pgRow = get32(p + 4);
        const bool single = head & 0x40000000;
        QByteArray out;
        // The length comes from the file, so at most 64 MiB is reserved ahead; a longer value
        // grows as its pieces really arrive.
        out.reserve(int(qMin<quint32>(length, 1u << 26)));
        for (quint32 steps = 0; pgRow != 0 && quint32(out.size()) < length; ++steps) {
            // A value cannot have more pieces than the file has pages, give or take the first, so
            // the step limit ends a chain that runs in circles with little data in its pieces.
            if ((pgRow >> 8) >= pageCount || steps > pageCount)
                rowDamaged(table, row,
                           tr("длинное значение ссылается на страницу %1 за концом файла").arg(pgRow >> 8));
            void *buf = nullptr;
            int start = 0;
            // A long-value page carries "LVAL" where a table's data page names its owner; without
            // it the pointer leads to something else and the bytes must not be taken for text.
            size_t len = 0;
            if (mdb_find_pg_row(mdb, int(pgRow), &buf, &start, &len) != 0 ||
                std::memcmp(mdb->alt_pg_buf + 4, "LVAL", 4) != 0)
                rowDamaged(table, row, tr("не читается длинное значение на странице %1").arg(pgRow >> 8));
            const unsigned char *b = static_cast<const unsigned char *>(buf) + start;
            if (single) {
                out.append(reinterpret_cast<const char *>(b), qMin<qsizetype>(qsizetype(len), length));
                break;
            }
            if (len < 4)
                rowDamaged(table, row, tr("обрезано длинное значение на странице %1").arg(pgRow >> 8));
            // In a chain, the first four bytes of a piece point to the next piece and are not part
            // of the value.
            pgRow = get32(b);
            out.append(reinterpret_cast<const char *>(b + 4), qsizetype(len) - 4);
        }
        // A chain that ends early is damage. One that brings more than the declared length is cut
        // to it.
        if (quint32(out.size()) < length) rowDamaged(table, row, tr("длинное значение обрезано"));
        out.truncate(qsizetype(length));
        return out;
    }

    // Every live row of a table, cracked into fields on mdb->pg_buf. Deleted rows are skipped;
    // a moved row is read where its slot points to.
    template <class F> qint64 readRawRows(Entry *e, const QString &name, F &&onRow) {
        // onRow gets positions into pg_buf, valid just until it returns, and must not load another
        // page there. When it returns false reading stops, and that row is included in the
        // returned count. Row numbers in messages count live rows from 1.
        MdbTableDef *def = e->def;
        const int rco = mdb->fmt->row_count_offset;
        const quint32 tablePage = quint32(e->entry.table_pg);
        std::vector<MdbField> fields(def->num_cols);
        qint64 n = 0;

        auto crack = [&](int slot, qint64 rowNo) {
            int start = 0;
            size_t size = 0;
            if (mdb_find_row(mdb, slot, &start, &size) != 0 || size == 0)
                rowDamaged(name, rowNo, tr("неверное положение строки на странице %1").arg(mdb->cur_pg));
            // The slot value can still carry flag bits; without the mask the bounds check below
            // would compare against a wrong start.
            start &= OffsetMask;
            if (mdb_crack_row(def, start, size, fields.data()) < 0)
                rowDamaged(name, rowNo, tr("строка не разбирается"));
            for (unsigned i = 0; i < def->num_cols; ++i) {
                const MdbField &f = fields[i];
                // Fields without bytes have no position to check. For the others this test is what
                // lets decode read f.siz bytes at f.start without looking at the page size again.
                if (f.is_null || f.siz == 0) continue;
                if (f.siz < 0 || f.start < start || f.start + f.siz > start + int(size))
                    rowDamaged(name, rowNo, tr("значение выходит за границы строки"));
            }
        };
        // Loads a page into pg_buf behind libmdb's back (its cache still names the scanned page).
        auto load = [&](quint32 page, qint64 rowNo) {
            if (page >= pageCount || mdb_read_alt_pg(mdb, page) != pageSize)
                rowDamaged(name, rowNo, tr("перенесённая строка лежит за концом файла"));
            mdb_swap_pgbuf(mdb);
        };

        for (quint32 page : dataPages(def, name)) {
            if (!mdb_read_pg(mdb, page))
                damaged(tr("не читается страница %1 таблицы «%2»").arg(page).arg(name));
            // A listed page that is no data page, or belongs to another table, is passed over
            // instead of failing here. Rows lost that way show up later, when the number read
            // falls short of the declared one.
            if (mdb->pg_buf[0] != MDB_PAGE_DATA || get32(mdb->pg_buf + 4) != tablePage) continue;
            const int rows = get16(mdb->pg_buf + rco);
            // The row count is followed by one 2-byte slot per row. The whole slot list must fit
            // in the page before any slot is read.
            if (rco + 2 + rows * 2 > pageSize) damaged(tr("неверное число строк на странице %1").arg(page));
            for (int slot = 0; slot < rows; ++slot) {
                const int raw = get16(mdb->pg_buf + rco + 2 + slot * 2);
                if (raw & DeletedRow) continue;
                const qint64 rowNo = n + 1;
                if (!(raw & OverflowRow)) {
                    crack(slot, rowNo);
                    ++n;
                    if (!onRow(fields)) return n;
                    continue;
                }
                // The slot of a moved row leads to a 4-byte pointer: low byte the slot, the rest
                // the page, so 0x2A05 means slot 5 on page 42. The target may itself be a pointer;
                // after nine hops the chain counts as damaged.
                int at = raw & OffsetMask;
                bool go = true;
                for (int hops = 0;; ++hops) {
                    if (at + 4 > pageSize || hops > 8)
                        rowDamaged(name, rowNo, tr("неверная ссылка на перенесённую строку"));
                    const quint32 ptr = get32(mdb->pg_buf + at);
                    const int target = int(ptr & 0xff);
                    load(ptr >> 8, rowNo);
                    if (mdb->pg_buf[0] != MDB_PAGE_DATA || target >= get16(mdb->pg_buf + rco))
                        rowDamaged(name, rowNo,
                                   tr("перенесённая строка не найдена на странице %1").arg(ptr >> 8));
                    const int raw2 = get16(mdb->pg_buf + rco + 2 + target * 2);
                    if (raw2 & OverflowRow) {
                        at = raw2 & OffsetMask;
                        continue;
                    }
                    crack(target, rowNo);
                    ++n;
                    go = onRow(fields);
                    break;
                }
                // The hops have replaced the scanned page in pg_buf, while the loop still has
                // slots to read from it. mdb_read_pg could take the page for already loaded, so it
                // is brought back through the other buffer and swapped in.
                if (mdb_read_alt_pg(mdb, page) != pageSize) damaged(tr("не читается страница %1").arg(page));
                mdb_swap_pgbuf(mdb);
                if (!go) return n;
            }
        }
        return n;
    }

    QVariant decode(const MdbColumn *col, const MdbField &f, const QString &table, qint64 row) {
        // Jet keeps a Yes/No value in the row's null bitmap: the "null" mark means No. This must
        // come before the general null test, or No would turn into a missing value.
        if (col->col_type == MDB_BOOL) return !f.is_null;
        if (f.is_null) return QVariant();
        const unsigned char *p = mdb->pg_buf + f.start;
        const int n = f.siz;
        // The lengths come from the file; fixed-size types are checked here before their bytes are
        // read, or bytes of the neighbouring field would be taken in.
        auto need = [&](int size) {
            if (n < size)
                rowDamaged(table, row,
                           tr("значение поля «%1» короче своего типа").arg(QString::fromUtf8(col->name)));
        };
        switch (col->col_type) {
        case MDB_BYTE:
            need(1);
            return int(p[0]);
        case MDB_INT:
            need(2);
            return int(qint16(get16(p)));
        case MDB_LONGINT:
            need(4);
            return int(qint32(get32(p)));
        case MDB_MONEY: {
            need(8);
            // Currency is a 64-bit whole number of ten-thousandths: 12345 stands for 1.2345.
            const qint64 v = qint64(quint64(get32(p)) | quint64(get32(p + 4)) << 32);
            return double(v) / 10000.0;
        }
        case MDB_FLOAT: {
            need(4);
            float v;
            std::memcpy(&v, p, 4);
            return widen(v);
        }
        case MDB_DOUBLE: {
            need(8);
            double v;
            std::memcpy(&v, p, 8);
            return v;
        }
        case MDB_DATETIME: {
            need(8);
            double v;
            std::memcpy(&v, p, 8);
            return decodeDate(v);
        }
        case MDB_TEXT:
            return text(p, n);
        case MDB_MEMO: {
            const QByteArray raw = longValue(p, n, table, row);
            return text(reinterpret_cast<const unsigned char *>(raw.constData()), int(raw.size()));
        }
        case MDB_OLE:
            return longValue(p, n, table, row);
        case MDB_REPID:
            need(16);
            return decodeGuid(p);
        case MDB_NUMERIC:
            need(17);
            // col_prec is where libmdb puts the scale; the constructor swaps the two for JetColumn
            // in the same way.
            return decodeNumeric(p, col->col_prec);
        default:
            // Binary fields and types without a case of their own are handed on as raw bytes, so
            // no value is dropped.
            return QByteArray(reinterpret_cast<const char *>(p), n);
        }
    }
};

namespace {
// The object types Access writes into its catalog: tables, the containers, queries, linked tables,
// relationships (1 to 8), and forms, reports, macros, modules and the database's own documents
// (from -32768 up).
bool knownObjectType(int type) {
    // Other numbers, 0 or 11 for example, make the constructor reject the catalog as damaged.
    return (type >= 1 && type <= 10) || (type >= -32768 && type <= -32750);
}
} // namespace

// When this returns, the definitions and usage maps of all listed tables have been checked, but no
// table rows read; damage inside rows appears in readRows. If it throws, d is destroyed with what
// was built so far, closing the file.
MdbReader::MdbReader(const QString &path, const Options &options) : d(std::make_unique<Impl>()) {
    d->path = path;
    d->fileName = QFileInfo(path).fileName();
    QFileInfo fi(path);
    if (const QString what = notARegularFile(path); !what.isEmpty())
        throw ImportError(tr("Файл «%1» %2.").arg(path, what));
    if (!isAccessFile(path))
        throw ImportError(tr("Файл «%1» не является базой данных Access (нет подписи Jet).").arg(path));

    d->mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!d->mdb) throw ImportError(tr("Файл «%1» не открывается как база данных Access.").arg(path));
    MdbHandle *mdb = d->mdb;
    d->pageSize = int(mdb->fmt->pg_size);
    // Whole pages only: 10000 bytes at 4096 per page count as 2, so a page cut off at the end is
    // treated as lying past the file.
    d->pageCount = quint32(fi.size() / d->pageSize);
    d->jet3 = mdb->f->jet_version == MDB_VER_JET3;
    d->version = d->jet3 ? 3 : mdb->f->jet_version == MDB_VER_JET4 ? 4 : int(mdb->f->jet_version) + 3;
    d->headerCp = mdb->f->code_page;
    // The catalog's definition is page 2, so pages 0 to 2 must be there.
    if (d->pageCount < 3) d->damaged(tr("в файле нет системного каталога"));

    // The catalog (MSysObjects, always at page 2) read with the same checks as any table.
    struct CatalogRow {
        QByteArray rawName;
        qint64 id = 0;
        int type = 0;
        qint64 flags = 0;
    };
    std::vector<CatalogRow> catalog;
    {
        const QString name = QStringLiteral("MSysObjects");
        d->checkDefinition(2, name);
        auto e = std::make_unique<Impl::Entry>();
        std::memset(&e->entry, 0, sizeof e->entry);
        e->entry.mdb = mdb;
        e->entry.object_type = MDB_TABLE;
        e->entry.table_pg = 2;
        std::strcpy(e->entry.object_name, "MSysObjects");
        // Stored in the entry before the columns are read, so that the definition is freed even if
        // the next step throws.
        e->def = mdb_read_table(&e->entry);
        if (!e->def || !mdb_read_columns(e->def)) d->damaged(tr("не читается системный каталог"));
        int cId = -1, cName = -1, cType = -1, cFlags = -1;
        for (unsigned i = 0; i < e->def->num_cols; ++i) {
            auto *c = static_cast<MdbColumn *>(g_ptr_array_index(e->def->columns, i));
            if (!g_ascii_strcasecmp(c->name, "Id"))
                cId = int(i);
            else if (!g_ascii_strcasecmp(c->name, "Name"))
                cName = int(i);
            else if (!g_ascii_strcasecmp(c->name, "Type"))
                cType = int(i);
            else if (!g_ascii_strcasecmp(c->name, "Flags"))
                cFlags = int(i);
        }
        // Flags is not demanded: without that column num() gives 0 for it.
        if (cId < 0 || cName < 0 || cType < 0) d->damaged(tr("в системном каталоге нет нужных столбцов"));
        // Rows are read raw here: the names are decoded once the code page is known.
        MdbTableDef *sysDef = e->def;
        auto num = [&](int ci, const std::vector<MdbField> &f) -> qint64 {
            if (ci < 0 || f[ci].is_null) return 0;
            auto *c = static_cast<MdbColumn *>(g_ptr_array_index(sysDef->columns, ci));
            const unsigned char *p = mdb->pg_buf + f[ci].start;
            // The sign must survive: form and report objects have negative type numbers from
            // -32768 up, which would look unknown if read as unsigned.
            if (c->col_type == MDB_INT && f[ci].siz >= 2) return qint16(get16(p));
            if (f[ci].siz >= 4) return qint32(get32(p));
            return 0;
        };
        d->entries.push_back(std::move(e));
        Impl::Entry *sysEntry = d->entries.back().get();
        qint64 rowNo = 0;
        d->readRawRows(sysEntry, name, [&](const std::vector<MdbField> &f) {
            ++rowNo;
            // Every object has its number, type and name: a row without one is damage, and taking
            // it for something else would drop a whole table without a word.
            if (f[cId].is_null || f[cType].is_null || f[cName].is_null || f[cName].siz <= 0)
                d->damaged(tr("строка %1 системного каталога без номера, типа или имени объекта").arg(rowNo));
            CatalogRow r;
            r.id = num(cId, f);
            r.type = int(num(cType, f));
            r.flags = num(cFlags, f);
            if (!f[cName].is_null)
                r.rawName =
                    QByteArray(reinterpret_cast<const char *>(mdb->pg_buf + f[cName].start), f[cName].siz);
            if (!knownObjectType(r.type))
                d->damaged(tr("строка %1 системного каталога: неизвестный тип объекта %2")
                               .arg(QString::number(rowNo), QString::number(r.type)));
            catalog.push_back(r);
            return true;
        });
        // A catalog page lost or replaced drops tables without a trace: only the count tells.
        if (qint64(sysEntry->def->num_rows) > qint64(catalog.size()))
            d->damaged(tr("в системном каталоге записано %1 строк, прочитано только %2")
                           .arg(sysEntry->def->num_rows)
                           .arg(catalog.size()));
        // Freed by hand and set to null, or ~Entry would free it a second time. Clearing the list
        // then lets entries start at index 0 together with tables.
        mdb_free_tabledef(sysEntry->def);
        sysEntry->def = nullptr;
        d->entries.clear();
    }

    // The system tables go by their names below: flags damaged into "system" must not hide a
    // table of the register.
    auto userTable = [](const CatalogRow &r) { return r.type == MDB_TABLE && !r.rawName.isEmpty(); };
    // Jet 3 text is in a code page; choose it before any name is decoded.
    if (d->jet3) {
        int cp = options.codePage;
        if (cp == 0) {
            // Counts how many catalog names, read in the candidate page, match a table the caller
            // expects. Cyrillic names read as 1252 turn into accented Latin letters and match
            // nothing, while 1251 finds them.
            auto hits = [&](int candidate) {
                CodePage page(candidate);
                int n = 0;
                for (const CatalogRow &r : catalog) {
                    if (!userTable(r)) continue;
                    const QString nm =
                        page.decode(reinterpret_cast<const unsigned char *>(r.rawName.constData()),
                                    int(r.rawName.size()));
                    for (const QString &want : options.expectedTables)
                        if (nm.compare(want, Qt::CaseInsensitive) == 0) ++n;
                }
                return n;
            };
            // Without a page from the caller, the header's is tried, with 1252 as the fallback
            // when it is absent or unknown to iconv. 1251 replaces it just when it finds strictly
            // more expected names; a tie leaves the choice alone. A page given by the caller skips
            // all this and throws if unknown.
            cp = d->headerCp > 0 ? d->headerCp : 1252;
            try {
                CodePage probe(cp);
            } catch (const ImportError &) {
                cp = 1252;
            }
            if (!options.expectedTables.isEmpty() && cp != 1251 && hits(1251) > hits(cp)) cp = 1251;
        }
        d->cp = CodePage(cp);
        // Column names are decoded by libmdb: let it use the same code page.
        EnvOverride env("MDB_JET3_CHARSET", charsetName(cp));
        // libmdb sets up its converter in mdb_iconv_init, so the one made at opening is closed and
        // built anew while env still holds the variable. It has to happen before the columns are
        // read below, since their names pass through it.
        mdb_iconv_close(mdb);
        mdb_iconv_init(mdb);
    }

    for (const CatalogRow &r : catalog) {
        if (!userTable(r)) continue;
        const auto *raw = reinterpret_cast<const unsigned char *>(r.rawName.constData());
        const QString name = d->text(raw, int(r.rawName.size()));
        if (name.startsWith(QLatin1String("MSys"), Qt::CaseInsensitive)) continue;
        // The low 24 bits of the object's Id are the page of the table's definition.
        const quint32 page = quint32(r.id) & 0x00ffffff;
        d->checkDefinition(page, name);

        auto e = std::make_unique<Impl::Entry>();
        std::memset(&e->entry, 0, sizeof e->entry);
        e->entry.mdb = mdb;
        e->entry.object_type = MDB_TABLE;
        e->entry.table_pg = page;
        e->entry.flags = int(r.flags);
        // The zeroed entry supplies the end of the string. Cutting by bytes can split a UTF-8
        // character, but this affects just libmdb's copy; JetTable keeps the full name.
        const QByteArray utf8 = name.toUtf8().left(MDB_MAX_OBJ_NAME);
        std::memcpy(e->entry.object_name, utf8.constData(), size_t(utf8.size()));

        // The last autonumber handed out sits beside the row count in the definition.
        mdb_read_pg(mdb, page);
        // The first definition page had to be read again because checkDefinition ends on the last
        // one. The number is taken before mdb_read_table gets a chance to load other pages.
        const qint64 lastAuto = get32(mdb->pg_buf + mdb->fmt->tab_num_rows_offset + 4);

        e->def = mdb_read_table(&e->entry);
        if (!e->def) d->damaged(tr("не читается описание таблицы «%1»").arg(name));
        if (e->def->num_cols == 0 || e->def->num_cols > MDB_MAX_COLS || !mdb_read_columns(e->def))
            d->damaged(tr("не читаются столбцы таблицы «%1»").arg(name));
        d->dataPages(e->def, name); // checks the map against the end of the file

        JetTable t;
        t.name = name;
        t.declaredRows = e->def->num_rows;
        t.lastAutoNumber = lastAuto;
        for (unsigned i = 0; i < e->def->num_cols; ++i) {
            auto *c = static_cast<MdbColumn *>(g_ptr_array_index(e->def->columns, i));
            JetColumn jc;
            jc.name = QString::fromUtf8(c->name);
            jc.type = c->col_type;
            jc.size = c->col_size;
            // From Jet 4 on the size is stored in bytes at two per character: 100 means 50
            // characters. Jet 3 sizes are left as they are.
            if (c->col_type == MDB_TEXT && !d->jet3) jc.size /= 2;
            if (c->col_type == MDB_MEMO || c->col_type == MDB_OLE) jc.size = 0;
            // libmdb 1.0 names the two bytes the other way round (its numeric output agrees).
            jc.precision = c->col_scale;
            jc.scale = c->col_prec;
            jc.autoNumber = c->is_long_auto;
            t.columns.append(jc);
        }
        d->tables.append(t);
        d->entries.push_back(std::move(e));
    }
}

MdbReader::~MdbReader() = default;

QString MdbReader::path() const {
    return d->path;
}
int MdbReader::jetVersion() const {
    return d->version;
}
int MdbReader::headerCodePage() const {
    return d->headerCp;
}
// Gives 0 for files newer than Jet 3, whose text is Unicode and needs no code page.
int MdbReader::codePage() const {
    return d->jet3 ? d->cp.number() : 0;
}
const QList<JetTable> &MdbReader::tables() const {
    return d->tables;
}

// The pointer leads into the reader's own list, which does not change after construction, so it
// stays valid while the reader lives. Returns null when no name matches; as in indexOf, exact case
// goes first.
const JetTable *MdbReader::table(const QString &name) const {
    for (const JetTable &t : d->tables)
        if (t.name == name) return &t;
    for (const JetTable &t : d->tables)
        if (t.name.compare(name, Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

qint64 MdbReader::readRows(const JetTable &table, const std::function<bool(const QVariantList &)> &row) {
    // The table is recognised by its address, not its name: pass a reference obtained from
    // tables() or table() of this reader, not a copy.
    const int index = int(&table - d->tables.constData());
    if (index < 0 || index >= d->tables.size())
        throw ImportError(tr("Таблица «%1» не из этого файла.").arg(table.name));
    Impl::Entry *e = d->entries[size_t(index)].get();
    MdbTableDef *def = e->def;
    std::vector<MdbColumn *> cols(def->num_cols);
    for (unsigned i = 0; i < def->num_cols; ++i)
        cols[i] = static_cast<MdbColumn *>(g_ptr_array_index(def->columns, i));
    // One list serves all rows and is overwritten by the next, so a callback that needs values
    // later must copy them. They stand in the order of table.columns.
    QVariantList values;
    values.resize(def->num_cols);
    qint64 rowNo = 0;
    bool stopped = false;
    const qint64 n = d->readRawRows(e, table.name, [&](const std::vector<MdbField> &f) {
        ++rowNo;
        for (unsigned i = 0; i < def->num_cols; ++i)
            values[i] = d->decode(cols[i], f[i], table.name, rowNo);
        if (!row(values)) {
            stopped = true;
            return false;
        }
        return true;
    });
    // After a stop the count is short by design, so it is compared just when the scan ran to the
    // end. More rows than declared are accepted; fewer mean that some were lost, and the caller
    // learns this after having received the rows that were found.
    if (!stopped && table.declaredRows > n)
        d->damaged(tr("в таблице «%1» записано %2 строк, прочитано только %3")
                       .arg(table.name, QString::number(table.declaredRows), QString::number(n)));
    return n;
}

} // namespace nortap::data::import

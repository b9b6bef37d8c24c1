/*
 * Turns one geodetic point into text values and puts the finished bytes on disk. MergeValues reads
 * the point's row and the rows it refers to, each value passing through take and MergeText, and
 * CardValues appends the card's own columns. MergeFileBytes sets the record of names before the
 * record of values and encodes both, so names and values must keep one column order. On the disk
 * side EnsurePrivateFolder comes before WriteFileSafely, which opens its folder but does not make
 * it; both report through fail.
 */
#include "MergeFile.h"

#include "data/Log.h"
#include "data/RecordSet.h"
#include "data/Secrecy.h"
#include "data/SilentSteps.h"
#include "data/ValueText.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nortap::documents {

namespace {
const QString Key = QStringLiteral("Код");

bool empty(const QVariant &v) {
    return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

// One row of a table by its key, the one column read; empty when anything fails.
QVariant lookup(data::Database &db, const QString &table, const QVariant &key, const QString &column) {
    if (empty(key)) return {};
    try {
        data::RecordSource s = data::RecordSource::table(table);
        s.filter = data::Condition::compare(Key, data::Condition::Op::Eq, key);
        auto rs = data::RecordSet::open(s, &db);
        return rs->hasCurrent() ? rs->value(column) : QVariant();
    } catch (const std::exception &e) {
        NORTAP_PASSED_OVER(::nortap::log::documents, DocumentStep, e);
        return {};
    }
}

// Reads one value into a column; a failing read leaves it empty.
template <class F> void take(QStringList &row, int column, F &&read) {
    // The callers' lambdas fetch their key columns inside this try too, so an exception costs one
    // column and the later ones are still filled. The slot then keeps the empty string the row was
    // made with.
    try {
        const QVariant v = read();
        if (!empty(v)) row[column] = MergeText(v);
    } catch (const std::exception &e) {
        NORTAP_PASSED_OVER(::nortap::log::documents, DocumentStep, e);
    }
}

bool breaksRecord(QChar c) {
    switch (c.unicode()) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

QString errnoText(int e) {
    return QString::fromLocal8Bit(std::strerror(e));
}

// Returns false in every case, so a caller can report and leave in one statement. The flag follows
// the error number even when a text is given: a folder of another user passes EPERM and sets it, a
// link passes ENOTDIR and does not.
bool fail(WriteFailure *f, int e, const QString &what = {}) {
    if (f) {
        f->denied = e == EACCES || e == EPERM;
        f->reason = what.isEmpty() ? errnoText(e) : what;
    }
    return false;
}
} // namespace

// MergeValues fills by position, so X, Y and Z must stay at 8, 9 and 10, which it masks, and the
// picture paths at 4 and 6, which StartWordProcessor passes on by number.
const QStringList &MergeNames() {
    static const QStringList names = {QStringLiteral("Имя"),         QStringLiteral("Номенклатура"),
                                      QStringLiteral("Организация"), QStringLiteral("Установлен"),
                                      QStringLiteral("Кроки"),       QStringLiteral("Марка/тип"),
                                      QStringLiteral("Марки/Файл"),  QStringLiteral("Секрет"),
                                      QStringLiteral("X"),           QStringLiteral("Y"),
                                      QStringLiteral("Z"),           QStringLiteral("Примечание"),
                                      QStringLiteral("Тип"),         QStringLiteral("Поселение"),
                                      QStringLiteral("ОргВлад")};
    return names;
}

QString MergeText(const QVariant &v) {
    if (empty(v)) return {};
    // The word processor reads numbers in the user's own way; yes and no as the values write them.
    data::TextForm form;
    form.yes = QStringLiteral("true");
    form.no = QStringLiteral("false");
    if (const QString point = QLocale().decimalPoint(); point.size() == 1) form.decimalPoint = point;
    return data::displayText(v, form);
}

QString MergePicturePath(const QString &folder, const QString &name, const QString &startFolder) {
    QString path = folder + name;
    if (QDir::separator() == QLatin1Char('/')) path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.startsWith(QLatin1String("./"))) path = startFolder + path.mid(1);
    return path.endsWith(QLatin1String("bmp"), Qt::CaseSensitive) ? path : QString();
}

QStringList MergeValues(data::Database &db, qint64 point, const MergeContext &ctx) {
    QStringList row(MergeColumnCount);
    if (point == 0) return row;
    std::shared_ptr<data::RecordSet> p;
    try {
        data::RecordSource s = data::RecordSource::table(QStringLiteral("Точки геодезические"));
        s.filter = data::Condition::compare(Key, data::Condition::Op::Eq, point);
        p = data::RecordSet::open(s, &db);
        if (!p->hasCurrent()) return row;
    } catch (const std::exception &e) {
        NORTAP_PASSED_OVER(::nortap::log::documents, DocumentStep, e);
        return row;
    }
    auto own = [&](const char *column) { return p->value(QString::fromUtf8(column)); };

    take(row, 0, [&] { return own("Имя"); });
    take(row, 1, [&] {
        return lookup(db, QStringLiteral("Номенклатура"), own("Номенклатура"), QStringLiteral("Имя"));
    });
    take(row, 2, [&] {
        return lookup(db, QStringLiteral("Организации"), own("Организация"),
                      QStringLiteral("Краткое наименование"));
    });
    take(row, 3, [&] { return own("Установлен"); });
    take(row, 4, [&] {
        const QVariant name = own("Кроки");
        // Without this test an empty name would go on as the bare folder, and a folder ending in
        // bmp would pass for a picture.
        return empty(name) ? QVariant()
                           : QVariant(MergePicturePath(ctx.pictureFolder, name.toString(), ctx.startFolder));
    });
    take(row, 5, [&] { return lookup(db, QStringLiteral("Марки"), own("Марка"), QStringLiteral("Тип")); });
    take(row, 6, [&] {
        const QVariant name = lookup(db, QStringLiteral("Марки"), own("Марка"), QStringLiteral("Файл"));
        return empty(name) ? QVariant()
                           : QVariant(MergePicturePath(ctx.pictureFolder, name.toString(), ctx.startFolder));
    });
    take(row, 7, [&] { return own("Секрет"); });
    take(row, 8, [&] { return own("X"); });
    take(row, 9, [&] { return own("Y"); });
    take(row, 10, [&] { return own("Z"); });
    take(row, 11, [&] { return own("Примечание"); });
    // Masking replaces text already in the row, so it must stay after the reads of columns 8 to
    // 10; before them, the plain values would be written over the masks.
    try {
        // The class is read from the record again, not from row[7], where a failed read would look
        // like an empty class. Here the failure reaches the catch, which masks.
        if (data::SecrecyMasked(ctx.clearance, own("Секрет")))
            for (int i : {8, 9, 10})
                row[i] = data::MaskText(row[i]);
    } catch (const std::exception &e) {
        NORTAP_PASSED_OVER(::nortap::log::documents, DocumentStep, e);
        // Unreadable class: the coordinates are not given away.
        for (int i : {8, 9, 10})
            row[i] = data::MaskText(row[i]);
    }
    take(row, 12, [&] {
        return lookup(db, QStringLiteral("Типы знаков"), own("Тип"), QStringLiteral("Наименование"));
    });
    take(row, 13, [&] {
        return lookup(db, QStringLiteral("Поселения"), own("Поселение"), QStringLiteral("Название"));
    });
    // The filter is on the organisation's type, not on the point's reference, so the value does
    // not depend on the point.
    take(row, 14, [&] {
        data::RecordSource s = data::RecordSource::table(QStringLiteral("Организации"));
        s.filter = data::Condition::compare(QStringLiteral("Тип"), data::Condition::Op::Eq, 0);
        auto rs = data::RecordSet::open(s, &db);
        return rs->hasCurrent() ? rs->value(QStringLiteral("Краткое наименование")) : QVariant();
    });
    return row;
}

const QStringList &CardNames() {
    static const QStringList names =
        MergeNames() + QStringList{QStringLiteral("Марка"), QStringLiteral("Квартал"),
                                   QStringLiteral("Отчет"), QStringLiteral("Уничтожен"),
                                   QStringLiteral("Дата")};
    return names;
}

QStringList CardValues(data::Database &db, qint64 point, const MergeContext &ctx, const QDate &today) {
    QStringList row = MergeValues(db, point, ctx);
    // Grows the 15 values to 20 with empty strings, which makes the indices 15 to 19 valid. The
    // date is set before the first return, so a card for point 0 or for a point not found still
    // bears the day.
    row.resize(CardColumnCount);
    row[CardDate] = MergeText(today);
    if (point == 0) return row;
    std::shared_ptr<data::RecordSet> p;
    try {
        data::RecordSource s = data::RecordSource::table(QStringLiteral("Точки геодезические"));
        s.filter = data::Condition::compare(Key, data::Condition::Op::Eq, point);
        p = data::RecordSet::open(s, &db);
        if (!p->hasCurrent()) return row;
    } catch (const std::exception &e) {
        NORTAP_PASSED_OVER(::nortap::log::documents, DocumentStep, e);
        return row;
    }
    auto own = [&](const char *column) { return p->value(QString::fromUtf8(column)); };
    take(row, CardMarkName,
         [&] { return lookup(db, QStringLiteral("Марки"), own("Марка"), QStringLiteral("Имя")); });
    take(row, CardQuarter, [&] { return own("Квартал"); });
    take(row, CardReport,
         [&] { return lookup(db, QStringLiteral("Отчет"), own("Отчет"), QStringLiteral("Имя")); });
    take(row, CardDestroyed, [&] { return own("Ликвидирован"); });
    return row;
}

// Takes a copy so that a short row can be padded. Columns past the fifteenth are not written, so a
// row from CardValues gives the same record as its MergeValues part.
QString MergeRecord(QStringList row) {
    while (row.size() < MergeColumnCount)
        row << QString();
    QString line;
    for (int i = 0; i < MergeColumnCount; ++i) {
        QString t = row[i];
        t.replace(QLatin1Char('"'), QLatin1String("''"));
        if (i == 0) {
            for (QChar &c : t)
                if (breaksRecord(c)) c = QLatin1Char(' ');
            line += t;
        } else {
            // With A"1 and 5 in the first two columns the line so far is A''1, a TAB and "5". Line
            // breaks inside these columns are kept, since the quotes hold the field together.
            line += QStringLiteral("\t\"") + t + QLatin1Char('"');
        }
    }
    return line + QLatin1String("\r\n");
}

QByteArray ToWindows1251(const QString &text) {
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    iconv_t cd = iconv_open("WINDOWS-1251", "UTF-8");
    if (cd == iconv_t(-1)) {
        for (QChar c : text)
            out += c.unicode() < 0x80 ? char(c.unicode()) : '?';
        return out;
    }
    char *src = const_cast<char *>(in.constData());
    size_t left = size_t(in.size());
    char buffer[4096];
    while (left > 0) {
        char *dst = buffer;
        size_t room = sizeof buffer;
        const size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buffer, int(dst - buffer));
        if (r != size_t(-1)) break;
        // The buffer is full, but src and left already stand behind the converted part, so the
        // next round goes on from there.
        if (errno == E2BIG) continue;
        // A character the code page lacks (or a broken sequence): one "?" for the whole character.
        out += '?';
        // iconv stops with src at the offending character, whose first byte tells its length: 中
        // starts with 0xE4, so 3 bytes are skipped for one "?". The cap at left keeps a cut-off
        // sequence from running past the end.
        const unsigned char lead = static_cast<unsigned char>(*src);
        size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        n = std::min(n, left);
        src += n;
        left -= n;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv_close(cd);
    return out;
}

QByteArray MergeFileBytes(const QStringList &values) {
    return ToWindows1251(MergeRecord(MergeNames()) + MergeRecord(values));
}

QString DocumentsFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/nortap");
}

QString MergeFilePath() {
    return DocumentsFolder() + QStringLiteral("/TEMP.TXT");
}

QString MergeFileFailedText(const QString &path, const QString &reason) {
    return QStringLiteral("Файл данных документа %1 не записан: %2").arg(path, reason);
}

bool EnsurePrivateFolder(const QString &folder, WriteFailure *failure) {
    const QByteArray f = QFile::encodeName(folder);
    struct stat st;
    // lstat looks at a link itself; stat would describe the folder behind it, and the link test
    // below could never match.
    if (::lstat(f.constData(), &st) != 0) {
        if (errno != ENOENT) return fail(failure, errno);
        const QString parent = QFileInfo(folder).absolutePath();
        if (!QDir().mkpath(parent))
            return fail(failure, EACCES, QStringLiteral("не создана папка ") + parent);
        // Another process may make the folder between the two calls. EEXIST is therefore accepted,
        // and the fresh lstat lets the tests below judge whatever now stands there.
        if (::mkdir(f.constData(), 0700) != 0 && errno != EEXIST) return fail(failure, errno);
        if (::lstat(f.constData(), &st) != 0) return fail(failure, errno);
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        return fail(failure, ENOTDIR, QStringLiteral("%1 не папка, а ссылка или файл").arg(folder));
    if (st.st_uid != ::geteuid())
        return fail(failure, EPERM, QStringLiteral("папка %1 принадлежит другому пользователю").arg(folder));
    // Mode 0755 masked with 0077 leaves 0055, so the folder is set to 0700; a mode without rights
    // for group and others is left as it is.
    if ((st.st_mode & 0077) != 0 && ::chmod(f.constData(), 0700) != 0) return fail(failure, errno);
    return true;
}

bool WriteFileSafely(const QString &path, const QByteArray &bytes, WriteFailure *failure) {
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray name = QFile::encodeName(info.fileName());
    // openat, renameat and unlinkat all work through this descriptor, so they stay in one folder
    // even if its path is renamed meanwhile.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return fail(failure, errno);
    int fd = -1;
    QByteArray temp;
    for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
        temp = '.' + name + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        // O_EXCL fails on an existing name, so only a new file is ever written to. EEXIST draws
        // another random name, up to 20 times; other errors end the loop at once.
        fd = ::openat(dir, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int e = errno;
        ::close(dir);
        return fail(failure, e);
    }
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    int e = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            e = errno;
            break;
        }
        p += n;
        left -= n;
    }
    // The data are flushed before the rename, so that the final name does not come to stand for
    // content not yet on disk. The first error is kept and skips the rename; the temporary file is
    // removed and an older file at the path stays untouched.
    if (!e && ::fsync(fd) != 0) e = errno;
    if (::close(fd) != 0 && !e) e = errno;
    if (!e && ::renameat(dir, temp.constData(), dir, name.constData()) != 0) e = errno;
    if (e) ::unlinkat(dir, temp.constData(), 0);
    ::close(dir);
    return e ? fail(failure, e) : true;
}

QString CardFileName(const QString &pointName) {
    QString s;
    for (QChar c : pointName) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f ||
            breaksRecord(c))
            s += QLatin1Char('_');
        else
            s += c;
    }
    s = s.trimmed();
    while (s.startsWith(QLatin1Char('.')))
        s.remove(0, 1);
    // 120 Cyrillic letters take 240 bytes in UTF-8, so the loop below cuts them to 100. With
    // ".odt" and the dots and up to 13 random characters of WriteFileSafely, a 200-byte name comes
    // to 219 bytes, under the usual limit of 255.
    s = s.left(120);
    // The file system counts bytes: 200 leave room for the ending and the folder's own limits.
    while (s.toUtf8().size() > 200)
        s.chop(1);
    s = s.trimmed();
    return s.isEmpty() ? QStringLiteral("Карточка нортапа") : s;
}

} // namespace nortap::documents

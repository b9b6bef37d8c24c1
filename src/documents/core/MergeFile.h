#pragma once
// The point card document's data: the fifteen merge columns of a point, the two-record merge file
// the word processor's template reads, and the private folder the program writes documents into.

#include "data/Database.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

namespace nortap::documents {

constexpr int MergeColumnCount = 15;
// Row 0 of the merge file: "Имя", "Номенклатура", ... "ОргВлад".
const QStringList &MergeNames();

struct MergeContext {
    QString clearance;     // the user's, as CurrentClearance gives it
    QString pictureFolder; // PictureFolder, joined in front of the file names
    QString startFolder;   // the program's folder, for a pictures folder written relative to it
};

// Row 1: the values of the point whose Код is `point` (0: no point, every value empty) and of the
// rows it refers to. A value that cannot be read, a reference to no row and an empty column stay
// empty; the coordinates are starred where the clearance does not cover the point's class. The
// merge file and the card the program makes itself both take their values from here.
QStringList MergeValues(data::Database &db, qint64 point, const MergeContext &ctx);

// The card the program makes itself shows what the point card shows beyond the merge file: after
// the fifteen merge values come these, by name in CardNames().
enum CardColumn {
    CardMarkName = MergeColumnCount, // Марки.Имя, as the card's mark box shows it
    CardQuarter,                     // Квартал
    CardReport,                      // Отчет.Имя
    CardDestroyed,                   // Ликвидирован
    CardDate,                        // the day the card is made
    CardColumnCount
};
// MergeNames(), then "Марка", "Квартал", "Отчет", "Уничтожен", "Дата".
const QStringList &CardNames();
// MergeValues(), then the values of CardColumn; the date is `today`'s.
QStringList CardValues(data::Database &db, qint64 point, const MergeContext &ctx, const QDate &today);

// The text forms of the values: dates as dd.mm.yyyy, numbers without grouping or trailing zeros,
// with the decimal separator of the user's locale.
QString MergeText(const QVariant &value);
// A picture's path for the template, empty unless it names a bitmap ("bmp", in lower case).
QString MergePicturePath(const QString &folder, const QString &name, const QString &startFolder);

// One record of the file: column 0 bare, the others in double quotes after a TAB; every double
// quote becomes two apostrophes; a TAB or line break in the bare column becomes a blank, since it
// would split the record there; CR LF at the end.
QString MergeRecord(QStringList row);
// Both records in Windows-1251, "?" for a character the code page lacks.
QByteArray MergeFileBytes(const QStringList &values);
QByteArray ToWindows1251(const QString &text);

// The folder of the user's own documents ($XDG_DATA_HOME/nortap, ~/.local/share/nortap), and
// the merge file in it. The word processor also gets the file's path in NORTAP_MERGE_FILE.
QString DocumentsFolder();
QString MergeFilePath();
inline constexpr char MergeFileVariable[] = "NORTAP_MERGE_FILE";

// Makes the folder (mode 0700) when it is missing; refuses a link or a folder of another user.
struct WriteFailure {
    bool denied = false; // permission denied
    QString reason;
};
bool EnsurePrivateFolder(const QString &folder, WriteFailure *failure = nullptr);
// Writes the whole file (mode 0600) into a new file beside it, then renames that over the path: a
// link planted at the path is replaced, never followed, and no reader sees half a file.
bool WriteFileSafely(const QString &path, const QByteArray &bytes, WriteFailure *failure = nullptr);

inline const QString MergeFileBusyText =
    QStringLiteral("Возможно файл 'temp.txt' уже занят другим пользователем.");
QString MergeFileFailedText(const QString &path, const QString &reason);

// A file name made of a point's name that stays inside its folder: no separators, no leading
// dots, no control characters, at most 120 characters (200 bytes); "Карточка нортапа" for an empty name.
QString CardFileName(const QString &pointName);

} // namespace nortap::documents

/*
 * Locates, copies and edits picture files and does the arithmetic for showing them.
 * LoadPictureFolder fills the global PictureFolder, which PhotoFolder and through it CopyPhotoIn
 * read, so it has to run before them; EditPicture reads the settings row afresh instead. Folders
 * and paths from the settings or a chooser go through NativePath before files are looked for, and
 * PicturePath then bridges differences of letter case. A relative folder depends on the current
 * folder, which ReturnToAppFolder sets back.
 */
#include "Pictures.h"

#include "data/Log.h"
#include "data/RecordSet.h"
#include "data/RegisterPictures.h"
#include "data/SilentSteps.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Failures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cmath>

namespace nortap {

QString PictureFolder;
bool ViewerArmed = false;

namespace {
QString appFolderOverride;
// Set from static initialisers of other files: built on first use.
PictureViewerOpener &viewerOpener() {
    static PictureViewerOpener o;
    return o;
}
const QString SettingsTable = QStringLiteral("Настройка");

QString textOf(const QVariant &v) {
    return v.isNull() ? QString() : v.toString();
}
} // namespace

QString NativePath(const QString &stored) {
    QString s = stored;
    if (QDir::separator() == QLatin1Char('/')) s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s;
}

QString LoadPictureFolder(data::Database &db) {
    // Cleared first, so a failed read leaves an empty folder and not the one from an earlier load.
    PictureFolder.clear();
    try {
        auto rs = data::RecordSet::openTable(SettingsTable, &db);
        if (rs->hasCurrent() && rs->fieldCount() > 1) PictureFolder = NativePath(textOf(rs->value(1)));
    } catch (const data::DbError &e) {
        NORTAP_PASSED_OVER(::nortap::log::forms, PictureFolder, e);
    }
    return PictureFolder;
}

namespace {
// The folder the program was started in, where Main.mdb and a relative pictures folder are found;
// taken before anything can change the current folder.
const QString &startFolder() {
    static const QString f = QDir::currentPath();
    return f;
}
// Forces startFolder() to run during static initialisation; otherwise its first caller would fix
// the path, perhaps after the current folder had changed.
[[maybe_unused]] const bool startFolderTaken = !startFolder().isNull();
} // namespace

QString ApplicationFolder() {
    return appFolderOverride.isEmpty() ? startFolder() : appFolderOverride;
}

void setApplicationFolder(const QString &folder) {
    appFolderOverride = folder;
}

void ReturnToAppFolder() {
    // One tree of folders here: making the folder current makes its drive current as well.
    QDir::setCurrent(ApplicationFolder());
}

QString PicturePath(const QString &folder, const QString &name) {
    return data::picturePath(folder, name);
}

void setPictureViewerOpener(PictureViewerOpener opener) {
    viewerOpener() = std::move(opener);
}

void ShowPictureViewer(const QString &table, const QString &fileField, qint64 code) {
    if (viewerOpener()) viewerOpener()(table, fileField, code);
}

bool EndsInBmp(const QString &name) {
    return name.endsWith(QLatin1String("bmp"), Qt::CaseSensitive);
}

QString ChosenPictureName(const QString &chosenPath) {
    QString name = QFileInfo(NativePath(chosenPath)).fileName();
    // Only the ending itself is lower-cased: a name without a dot before it ("SKETCHBMP") keeps
    // every other character.
    if (name.endsWith(QLatin1String("BMP")))
        name = name.left(name.size() - 3) + QStringLiteral("bmp");
    else if (name.endsWith(QLatin1String("DWF")))
        name = name.left(name.size() - 3) + QStringLiteral("dwf");
    // An ending in mixed case such as "Bmp" is stored as it is, and EndsInBmp does not count it as
    // a bitmap.
    return name;
}

QString MissingPreviewText(const QString &folder, const QString &name) {
    return QStringLiteral("Файл для рисунка ") + folder + name +
           QStringLiteral(" не найден. Посмотрите настройки или измените название файла.");
}

QString MissingViewerText(const QString &name) {
    return QStringLiteral("Файл \"") + name + QStringLiteral("\" не найден.");
}

QString PhotoFolder(qint64 point) {
    QString folder = PictureFolder;
    // An empty folder gets no slash, so point 42 gives the relative "42/" and not "/42/" at the
    // root; "./Кроки" gives "./Кроки/42/".
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QDir::separator()))
        folder += QLatin1Char('/');
    return folder + QString::number(point) + QLatin1Char('/');
}

namespace {

bool sameBytes(const QString &a, const QString &b) {
    QFile fa(a), fb(b);
    // Different sizes settle it without reading. A file that cannot be opened counts as different,
    // so CopyPhotoIn goes on to another name.
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    for (;;) {
        const QByteArray x = fa.read(1 << 16), y = fb.read(1 << 16);
        if (x != y) return false;
        if (x.isEmpty()) return true;
    }
}

} // namespace

CopiedPhoto CopyPhotoIn(const QString &chosenPath, qint64 point) {
    const QFileInfo chosen(NativePath(chosenPath));
    if (!chosen.isFile() || !chosen.isReadable())
        return {{}, QStringLiteral("Файл \"") + chosenPath + QStringLiteral("\" не найден.")};
    const QString folder = PhotoFolder(point);
    QDir dir(folder);
    // mkpath also makes missing parents, so the pictures folder itself need not exist yet.
    if (!dir.exists() && !QDir().mkpath(folder))
        return {{}, QStringLiteral("Не удалось создать папку ") + folder + QLatin1Char('.')};
    // Canonical paths resolve links and relative parts, so a file picked from the point's own
    // folder by another route is not copied again. They are empty for a missing folder, which is
    // why the folder is made first.
    if (chosen.absoluteDir().canonicalPath() == dir.canonicalPath()) return {chosen.fileName(), {}};
    // Splits at the last dot: "a.b.jpg" gives "a.b" and "jpg", so its second name is "a.b
    // (2).jpg".
    const QString base = chosen.completeBaseName(), suffix = chosen.suffix();
    // Tries the file's own name, then "(2)" up to "(999)". The first name that is free or already
    // holds the same bytes ends the search, so adding a photo again finds its earlier numbered
    // copy too.
    for (int n = 1; n < 1000; ++n) {
        QString name = n == 1 ? chosen.fileName()
                              : base + QStringLiteral(" (%1)").arg(n) +
                                    (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
        // A name that differs only in case is the same file to a workstation of another system.
        const QString present = PicturePath(folder, name);
        if (QFileInfo::exists(present)) {
            // Gives the name as spelled on disk, which may differ in case from the one tried.
            if (sameBytes(present, chosen.absoluteFilePath())) return {QFileInfo(present).fileName(), {}};
            continue;
        }
        if (name.size() > 255) return {{}, QStringLiteral("Имя файла длиннее 255 знаков: ") + name};
        // QFile::copy never overwrites, so a file that appears after the check above makes this
        // fail instead of being replaced.
        if (!QFile::copy(chosen.absoluteFilePath(), folder + name))
            return {{},
                    QStringLiteral("Не удалось скопировать файл ") + chosenPath +
                        QStringLiteral(" в папку ") + folder + QLatin1Char('.')};
        return {name, {}};
    }
    return {{}, QStringLiteral("В папке ") + folder + QStringLiteral(" слишком много файлов с этим именем.")};
}

QString MissingPhotoText(const QString &folder, const QString &name) {
    return QStringLiteral("Файл фотографии ") + folder + name + QStringLiteral(" не найден.");
}

void EditPicture(data::Database &db, const QString &fileName) {
    QString program, folder;
    try {
        auto rs = data::RecordSet::openTable(SettingsTable, &db);
        if (!rs->hasCurrent()) {
            dialogs().message(
                QStringLiteral("Таблица 'Настройка' пуста. Местонахождение рисунка не определено."));
            return;
        }
        program = NativePath(textOf(rs->value(QStringLiteral("Ms_paint"))));
        folder = NativePath(textOf(rs->value(QStringLiteral("Кроки"))));
    } catch (const data::DbError &e) {
        forms::reportFailure(e);
        return;
    }
    // mid(1) drops the dot and keeps the slash: "./Кроки/" under "/srv/app" becomes
    // "/srv/app/Кроки/". The editor then gets a path that does not hang on the current folder.
    if (folder.startsWith(QLatin1String("./"))) folder = ApplicationFolder() + folder.mid(1);
    const QString path = PicturePath(folder, fileName);
    bool notFound = false;
    // For any other ending nothing is started and notFound stays false, so no message appears.
    if (EndsInBmp(path)) {
        const QFileInfo exe(program);
        if (program.isEmpty() || !QFileInfo::exists(path) || !exe.isFile() || !exe.isExecutable())
            notFound = true;
        else if (!QProcess::startDetached(program, {path}))
            notFound = true;
    }
    ReturnToAppFolder();
    if (notFound)
        dialogs().message(QStringLiteral("Посмотрите настройки или уточните имя файла ") + path +
                          QStringLiteral("."));
}

int RoundHalfEven(double x) {
    // Centimetres come from sums of decimals: 25.7 - 20.2 must count as the half it is meant to be.
    const double cleaned = std::round(x * 1e6) / 1e6;
    // floor keeps diff from 0 up to 1 for negative values too: -2.5 gives f = -3 and diff = 0.5,
    // and as -3 is odd the result is -2.
    const double f = std::floor(cleaned);
    const double diff = cleaned - f;
    if (diff > 0.5) return int(f) + 1;
    if (diff < 0.5) return int(f);
    return std::fmod(f, 2.0) == 0 ? int(f) : int(f) + 1;
}

double PixelsToCm(double pixels, double dpi) {
    // An unknown resolution of 0 gives 0 instead of a division by zero.
    return dpi > 0 ? pixels / dpi * 2.54 : 0;
}
double CmToPixels(double cm, double dpi) {
    return cm / 2.54 * dpi;
}
double TwipsToPixels(double twips, double dpi) {
    // An inch has 1440 twips, so at 96 dpi 15 twips make one pixel.
    return twips * dpi / 1440.0;
}

ScrollLayout LayoutScrollBars(const QSizeF &pictureCm, const QSizeF &viewCm) {
    ScrollLayout l;
    // The range is what sticks out of the view, in whole centimetres: 25.7 in a view of 20.2
    // leaves 5.5, rounded to 6. An overhang of 0.5 rounds to 0 and shows no bar; a picture smaller
    // than the view can give a negative maximum, which also hides it.
    l.hMax = RoundHalfEven(pictureCm.width() - viewCm.width());
    l.vMax = RoundHalfEven(pictureCm.height() - viewCm.height());
    l.hVisible = l.hMax >= 1;
    l.vVisible = l.vMax >= 1;
    // A page step moves by about one visible width or height.
    l.hLarge = RoundHalfEven(viewCm.width());
    l.vLarge = RoundHalfEven(viewCm.height());
    return l;
}

} // namespace nortap

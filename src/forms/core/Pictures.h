#pragma once
// Sketch pictures: the pictures folder, file names, the picture editor and the viewer's arithmetic.

#include "data/Database.h"

#include <QSizeF>
#include <QString>
#include <functional>

namespace nortap {

// The pictures folder as last read by LoadPictureFolder: joined in front of a file name unchanged.
extern QString PictureFolder;
// The viewer loads pictures only while this is set; its load clears it, its caller sets it.
extern bool ViewerArmed;

// Reads the column at position 1 of the settings row (the pictures folder) into PictureFolder and
// returns it; empty when the table is empty, the value is empty or cannot be read.
QString LoadPictureFolder(data::Database &db);

// A folder or path stored by a workstation of another system: where the separator is "/", a
// backslash is read as a separator too (".\Кроки\" -> "./Кроки/").
QString NativePath(const QString &stored);

// The folder the program was started in, unless a test has put another one in its place.
QString ApplicationFolder();
void setApplicationFolder(const QString &folder); // empty: the program's own folder again
// Makes the application folder the current folder.
void ReturnToAppFolder();

// The file of `name` in `folder` (joined unchanged): the exact name when it exists, otherwise the one
// file of that folder whose name differs from it only in case (a chooser stores "SKETCH.bmp" for
// "SKETCH.BMP" on disk), otherwise the exact name again, which then does not exist.
QString PicturePath(const QString &folder, const QString &name);

// Shows the 1:1 viewer on the row `code` of `table`, its name from Имя and its file from
// `fileField`. The viewer puts itself behind this; without it nothing is shown.
using PictureViewerOpener = std::function<void(const QString &table, const QString &fileField, qint64 code)>;
void setPictureViewerOpener(PictureViewerOpener opener);
void ShowPictureViewer(const QString &table, const QString &fileField, qint64 code);

// Bitmaps are told by the last three characters of the name, exactly "bmp".
bool EndsInBmp(const QString &name);
// The name the chooser stores for a chosen file: no folder, "BMP" and "DWF" endings lower-cased.
QString ChosenPictureName(const QString &chosenPath);

inline const QString PictureChooserTitle = QStringLiteral("Открыть для просмотра");
inline const QString PictureChooserFilter = QStringLiteral("Файлы (*.bmp)|*.bmp|Все файлы(*.*)|*.*");
// The error number of a cancelled file dialog.
constexpr int DialogCancelled = 32755;

// Photos of inspections: the subfolder of the pictures folder that holds a point's photos (named by
// its key, which neither a rename nor a hostile name changes), joined in front of a file name.
QString PhotoFolder(qint64 point);
inline const QString PhotoChooserTitle = QStringLiteral("Добавить фотографии");
inline const QString PhotoChooserFilter =
    QStringLiteral("Фотографии (*.jpg *.jpeg *.png *.bmp *.tif *.tiff)|*.jpg;*.jpeg;*.png;*.bmp;*.tif;*.tiff|"
                   "Все файлы(*.*)|*.*");
// Copies a chosen file into the point's subfolder (made when missing) and gives the name it has
// there: the chosen file itself when it is there already, the same name when that file holds the same
// bytes, otherwise a free name "name (2).jpg". On failure the name is empty and `error` says why.
struct CopiedPhoto {
    QString file;
    QString error;
};
CopiedPhoto CopyPhotoIn(const QString &chosenPath, qint64 point);
// The status text of a photo whose file is missing.
QString MissingPhotoText(const QString &folder, const QString &name);

// Starts the picture editor of the settings row on the file (a bitmap in the pictures folder).
// The program and the path are separate arguments: no shell ever sees the file name.
void EditPicture(data::Database &db, const QString &fileName);

// The status text of a missing preview file.
QString MissingPreviewText(const QString &folder, const QString &name);
// The status text of a missing viewer file.
QString MissingViewerText(const QString &name);

// Halves go to the even neighbour (5.5 -> 6, 4.5 -> 4); noise below a millionth is ignored.
int RoundHalfEven(double x);
double PixelsToCm(double pixels, double dpi);
double CmToPixels(double cm, double dpi);
double TwipsToPixels(double twips, double dpi);

// The scroll bars of the viewer for a picture and a visible window, both in centimetres.
struct ScrollLayout {
    int hMax = 0, vMax = 0;
    int hLarge = 0, vLarge = 0;
    bool hVisible = true, vVisible = true;
};
ScrollLayout LayoutScrollBars(const QSizeF &pictureCm, const QSizeF &viewCm);

} // namespace nortap

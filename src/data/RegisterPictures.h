#pragma once
// The picture files a register names (the sketches of its points, the drawings of its marks, the
// photos of inspections): the
// folder its settings give for them, the names its rows hold, and where each one is found. The
// windows join the folder and a name as text, in that order; everything here does the same.

#include "Database.h"

#include <QString>
#include <QStringList>

namespace nortap::data {

// A picture the rows name: its name after the pictures folder. The photos of inspections are in
// subfolders of it: their names go after a separator, which a folder stored without one lacks.
struct NamedPicture {
    QString name;
    bool separated = false;
};

// Each place the rows name pictures in: the tables it reads, the SQL listing the distinct names
// (empty ones left out, the same on both engines), and whether they go after a separator.
struct PictureQuery {
    QStringList tables;
    QString sql;
    bool separated = false;
};
const QList<PictureQuery> &pictureQueries();
// Of the places the register has (an older register lacks the photos), each name once.
QList<NamedPicture> namedPictures(Database &db);
// The same names from rows read elsewhere (`names` per query of pictureQueries()).
QList<NamedPicture> mergeNamedPictures(const QList<QStringList> &names);

// The SQL reading the stored pictures folder (one row, or none).
QString picturesFolderSql();
// The pictures folder as the settings row stores it (its separators as this system writes them);
// empty when the row or the value is not there.
QString storedPicturesFolder(Database &db);

// The stored folder as a path here: a relative one taken from the first of `bases` where that
// folder exists (else from the first). The result is joined in front of a name unchanged.
QString picturesFolderPath(const QString &stored, const QStringList &bases);

// The folder a picture is joined after: with a separator at its end where the picture needs one.
QString folderFor(const QString &folder, const NamedPicture &p);

// The file of `name` after `folder` (joined unchanged): the exact name when it exists, otherwise the
// one file of that folder whose name differs from it only in case (a chooser stores "SKETCH.bmp" for
// "SKETCH.BMP" on disk), otherwise the exact name again, which then does not exist.
QString picturePath(const QString &folder, const QString &name);

// A stored name as a path below a folder, or empty when it would lead out of it (an absolute path,
// a "..") or names no file.
QString pictureNameBelow(const QString &name);

// Where the pictures of a new register go when no folder is named: "Кроки" beside a register file,
// in the current folder for a server's register.
QString defaultPicturesFolder(const ConnectionInfo &conn);

// The value stored in the settings for a pictures folder: relative to the current folder when it is
// right in it, else absolute, else relative; it holds 50 characters (DbError when none of them fits).
QString picturesFolderSetting(const QString &folder);

} // namespace nortap::data

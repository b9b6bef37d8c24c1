#pragma once
// The one row of Настройка: where the word processor, the picture editor and the folders of the
// templates and pictures are, for every workstation on the database.

#include "data/Database.h"

#include <QString>
#include <optional>

namespace nortap::documents {

inline const QString SettingsTable = QStringLiteral("Настройка");

// Adds the row when the table holds none; never a second one, also when two copies try at once.
// True when this call added it. Throws DbError when the table cannot be read or written.
bool EnsureSettingsRow(data::Database &db);

// The column a box of the settings window stores into, by its index in txtFields (1, 2, 3, 6, 7,
// 8); empty for the start folder (0) and for indices the window lacks.
QString SettingsColumn(int box);

// What "Обзор" offers for a box: the filter in the "caption|pattern|..." form of the file dialog,
// the proposed file name, and whether the box takes the chosen file's whole path (the programs
// read by others) or only its folder.
struct BrowseOffer {
    QString filter;
    QString proposed;
    bool wholePath = false;
};
BrowseOffer BrowseOfferFor(int box);
inline const QString BrowseTitle = QStringLiteral("Открыть для просмотра");

// The value a box stores for a chosen file: the whole path, or its folder with a trailing "/";
// a folder inside the start folder is written relative to it ("./Кроки/"), so that the database
// works from wherever the program is installed.
QString BrowseValue(int box, const QString &chosenPath, const QString &startFolder);

// Where the file dialog of a box starts: the box's path (trimmed, resolved), or for an empty
// program box the folder the system keeps its programs in.
QString BrowseStartFolder(int box, const QString &boxText, const QString &startFolder);

// A stored folder or program path as a path of this system: backslashes of the other system's
// workstations read as separators, "./" and ".\" taken from the start folder.
QString ResolvedPath(const QString &stored, const QString &startFolder);

// Why a value does not fit its column (the column's width in characters), or nothing.
std::optional<QString> ValueTooLong(data::Database &db, const QString &column, const QString &value);

} // namespace nortap::documents

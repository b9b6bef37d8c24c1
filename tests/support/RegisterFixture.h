#pragma once
// An office's register as an old Access file holds it, for the import tests and the benchmark:
// every table of the register under its Cyrillic name, rows that refer to each other, clear-text
// passwords, notes long enough for every way a long value is stored, a date before 1900 and
// dates with a time of day, and the irregularities of real files: a deleted user still named by
// points, keys with gaps, a key counter above the largest key, the settings table without Код
// and in its old column order, a column and a table the register does not know, a column the
// file lacks, a birth date stored as a date where the register keeps text.

#include "JetWriter.h"

namespace nortap::test {

struct RegisterFixtureOptions {
    int points = 30;
    bool settingsRow = true; // Настройка holds its row
    bool ownerRow = false;   // Организации holds the owner (Тип 0)
    int longNoteEvery = 3;   // every n-th point has a long note (0: none)
};

jet::File registerFile(const RegisterFixtureOptions &o = {});

// The facts the checks rely on.
namespace fixture {
constexpr qint64 DeletedUser = 3; // deleted in the old program, still named by points
constexpr qint64 LastUserKey = 6; // the file's key counter for Пользователи (rows 5, 6 deleted)
inline const QString AdminName = QStringLiteral("Администратор");
inline const QString AdminPassword = QStringLiteral("секрет");
inline const QString ArchivedName = QStringLiteral("Архивный");
inline const QString ArchivedPassword = QStringLiteral("Пароль10зн"); // ten characters
inline const QString UnknownTable = QStringLiteral("Временная");
inline const QString UnknownColumn = QStringLiteral("Старое поле"); // in Точки геодезические
inline const QString MissingColumn = QStringLiteral("Угол");        // of Номенклатура
qint64 pointKey(int i);                                             // keys with gaps
} // namespace fixture

} // namespace nortap::test

#pragma once
// Who may open a register file. A SQLite register is a plain file: whoever can read it reads every
// coordinate, whatever the secrecy classes say, so the file itself is kept to its owner or to one
// group of the office.

#include <QString>

namespace nortap::data {

// Gives the file (and its journal, when there is one) to the group with read and write for its
// members (0660); an empty group keeps it to the owner (0600). Throws DbError naming the reason.
void setRegisterFileAccess(const QString &path, const QString &group);
// Throws DbError when the group is named and does not exist (checked before any work is done).
void checkGroup(const QString &group);

// What the path names when it is no regular file ("не найден", "является папкой", "является
// каналом (FIFO)", ...), to follow "Файл «…»" in a message; empty for a regular file. Asked
// before a file is opened: opening a FIFO to read waits for a writer without end.
QString notARegularFile(const QString &path);

} // namespace nortap::data

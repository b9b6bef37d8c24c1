#pragma once
// The login check without its window: finding the user by name, the failed-attempt limit and
// filling the login values.

#include "data/Database.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace nortap {

struct UserRow {
    qint64 code = 0;
    QString name;
    QVariant access;    // Допуск
    QVariant lastPoint; // Точка
};

// VB's Trim: blanks only, tabs and other white space stay.
QString trimBlanks(const QString &s);

// The first user (lowest Код) whose Имя equals the typed name without its surrounding blanks,
// ignoring letter case. The name reaches the database only as a parameter.
std::optional<UserRow> findUserByName(data::Database &db, const QString &typedName);

// The row of the user whose Код this is.
std::optional<UserRow> findUserByCode(data::Database &db, qint64 code);

// The login on a register whose users are server accounts: the name finds the account through the
// connection the program started with, then the account connects with the typed password and reads
// its own row. No row: the name is unknown; a row without a connection: the password was refused.
struct ServerLogin {
    std::optional<UserRow> row;
    std::unique_ptr<data::Database> db;
};
ServerLogin loginOnServer(data::Database &start, const QString &typedName, const QString &password);

// Допуск as a work place: a whole number 0..255, anything else (empty, fractional, out of range)
// gives 0, which is no work place at all.
unsigned char workPlaceOf(const QVariant &access);

// Fills the login values from the row and remembers the user (SysName, SysKodName).
void completeLogin(const UserRow &row, const QString &typedName);

// The first three failures are reported; the fourth ends the program.
class FailedAttempts {
  public:
    // Counts one failure; false when the limit was already reached and the program must end.
    bool count() {
        if (count_ >= 3) return false;
        ++count_;
        return true;
    }
    int value() const { return count_; }

  private:
    int count_ = 0;
};

inline const QString NameNotFoundText =
    QStringLiteral("Нет в списке такой фамилии\n      Попробуйте еще раз");
inline const QString WrongPasswordText = QStringLiteral("Пароль неверен, Попробуйте еще раз!");

} // namespace nortap

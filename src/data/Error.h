#pragma once
// Database errors carry the engine-independent numbers that the windows act on.

#include <QString>
#include <stdexcept>

namespace nortap::data {

namespace err {
constexpr int NoCurrentRecord = 3021; // "Нет текущей записи"
constexpr int NotEditing = 3020;      // update without edit or add new
constexpr int DuplicateKey = 3022;
constexpr int CannotOpen = 3049; // damaged or not a database
constexpr int FileNotFound = 3024;
constexpr int ConnectionFailed = 3151; // server unreachable
constexpr int UnknownName = 3070;      // sort or criterion names no field
constexpr int SyntaxError = 3075;      // criterion cannot be parsed
constexpr int ReferenceMissing = 3101; // a reference names no row
constexpr int FieldTooSmall = 3163;    // text longer than the column
constexpr int RecordDeleted = 3167;    // the row was deleted meanwhile
constexpr int RecordChanged = 3197;    // another copy changed the row since it was read
constexpr int DeleteRefused = 3200;    // other rows refer to the row
constexpr int Locked = 3260;           // another copy holds the database too long
constexpr int ItemNotFound = 3265;     // no field of that name or position
constexpr int TypeMismatch = 3421;     // a value that the column cannot hold
constexpr int ReadOnly = 3027;         // the field cannot be changed
constexpr int PasswordRefused = 3029;  // the server refused the account's password
constexpr int TimedOut = 3234;         // the server stopped a statement that ran too long
constexpr int Other = 3146;            // any other engine failure
} // namespace err

class DbError : public std::runtime_error {
  public:
    DbError(int number, const QString &text)
        : std::runtime_error(text.toStdString()), number_(number), text_(text) {}
    int number() const { return number_; }
    const QString &text() const { return text_; }

  private:
    int number_;
    QString text_;
};

} // namespace nortap::data

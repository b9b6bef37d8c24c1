#pragma once
// The login values, read across the program.

#include <QString>

namespace nortap {

struct Session {
    QString CurrentUserCode; // Код of the logged-in user, decimal text
    QString CurrentUserName; // as typed at the login
    unsigned char WorkPlace = 0;
    bool IsAdministrator = false;
    qint64 LastPointCode = 0;
    bool LockFilePresent = false; // another copy had the database open at start-up

    // The user's Код; 0 (nobody) when nobody is logged in.
    qint64 userCode() const { return CurrentUserCode.toLongLong(); }
};

Session &session();

} // namespace nortap

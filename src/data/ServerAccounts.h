#pragma once
// A PostgreSQL register whose clearance the server keeps: every user of the register is a server
// account of his own (named after his key, never after his typed name), a member of the register's
// common role; the administrators' work place is a second role that may manage users. The
// coordinates of points and coordinate systems reach an account only through masking views that
// leave out what its clearance does not cover, so psql under that account sees what the program
// shows. The register's own password column plays no part there: the server checks the password.

#include "Database.h"
#include "ServerRoles.h"

#include <QString>
#include <memory>
#include <optional>

namespace nortap::data {

// Sets up the roles, views, rules and grants on a register opened by its owner (who must be allowed
// to create roles), and an account for every user row; run again, it renews them (after a schema
// change, say) and keeps the passwords. One transaction. Returns the codes of the users whose account
// has no password yet (they cannot log in until one is set).
QList<qint64> secureRegister(Database &owner);

// The account of the first user (lowest Код) whose Имя equals the name, ignoring letter case, as the
// login finds users; asked through a connection that may read nothing else.
std::optional<QString> loginRole(Database &db, const QString &name);
// The Код of the user whose account this connection is logged in as.
std::optional<qint64> sessionUserCode(Database &db);

// Connects to the same database as the account with the password, which goes into the connection
// and nowhere else. Throws DbError err::PasswordRefused when the server refuses the password (an
// empty one included), another DbError when the server cannot be reached.
std::unique_ptr<Database> openAsUser(const ConnectionInfo &conn, const QString &role,
                                     const QString &password);
// Whether the password opens the user's account (a fresh connection, closed at once).
bool verifyServerPassword(Database &db, qint64 userCode, const QString &typed);
// Sets the password of a user's account: the user himself or a user manager. Only the server's
// hash of it (SCRAM-SHA-256, made here) travels to the server. An empty password is refused: the
// server has no password-less accounts.
void setServerPassword(Database &db, qint64 userCode, const QString &password);
// Whether the user's account has a password set through the register.
bool hasServerPassword(Database &db, qint64 userCode);

// Lets the account the copies start with connect to the register and find users' accounts, and do
// nothing else (membership in the register's role "<prefix>_login"). Throws DbError when there is
// no such account.
void grantLoginAccount(Database &owner, const QString &account);

// Drops every role of a register whose database is gone (roles outlive their database).
void dropRegisterRoles(Database &server, const QString &prefix);

} // namespace nortap::data

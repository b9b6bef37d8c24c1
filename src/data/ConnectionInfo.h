#pragma once
// Where a register is: a SQLite file or a PostgreSQL address, as typed on the command line or in the
// environment, and shown back in messages without a password.

#include <QString>
#include <QStringList>

namespace nortap::data {

enum class Engine { SQLite, PostgreSQL };

struct ConnectionInfo {
    Engine engine = Engine::SQLite;
    QString path; // SQLite file
    QString host; // PostgreSQL: host name or socket folder; several in libpq's form "h1,h2"
    int port = 0;
    QString ports; // with several hosts: their ports in libpq's form "5432,5433" (empty: the default)
    QString user;
    QString dbname;
    // Opened so that nothing can be written through it (a register on a read-only share, a reader).
    bool readOnly = false;
    QString targetSessionAttrs; // libpq's target_session_attrs (read-write: the primary only)

    // A file path, or postgresql://[user@]host[:port][,host[:port]...]/dbname[?target_session_attrs=...].
    // A password in the URL is refused: it comes from PGPASSWORD or the password file.
    static ConnectionInfo parse(const QString &text);
    // --database PATH|URL, else NORTAP_DATABASE, else Main.mdb in the current folder.
    static ConnectionInfo fromArguments(const QStringList &args);
    // For messages: never holds a password.
    QString displayName() const;
    // The lock file beside a SQLite database (Main.mdb -> Main.ldb), symbolic links resolved.
    QString lockFilePath() const;
    bool exists() const; // SQLite: the file exists; PostgreSQL: true (checked on open)
    // PostgreSQL: the address as libpq's keyword=value string (no password), for the server's tools.
    QString libpqString() const;
};

} // namespace nortap::data

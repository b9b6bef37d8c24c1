#pragma once
// Throwaway PostgreSQL servers of a test's own, on sockets in a temporary folder, for tests that
// stop, restart and promote servers (the shared test server must stay up for the others): a primary
// and, made from it with pg_basebackup, a synchronous streaming standby. As root the servers run as
// the postgres account, as scripts/test.sh runs its own.

#include "data/Database.h"

#include <QString>
#include <QTemporaryDir>

namespace nortap::test {

class PgServer {
  public:
    // Whether servers can be made here (the server's programs are installed, and a test server
    // was given, as CI and scripts/test.sh give one, or NORTAP_TEST_OWN_SERVERS=1).
    static bool available();

    // Made and started; `name` names its folder and its application_name as a standby.
    PgServer(const QString &root, const QString &name, int port);
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // A new cluster: a primary that keeps its commits until a standby has them.
    bool initPrimary(bool synchronous);
    // A standby of `primary` from its base backup, streaming from it.
    bool initStandby(const PgServer &primary);
    bool start();
    bool stopForce(); // immediate: as a server that crashes
    bool restart();   // fast: as an administrator restarts it
    bool promote();
    bool running() const;

    QString socketDir() const { return dir_; }
    int port() const { return port_; }
    // postgresql://postgres@<socket>:<port>/<db>
    QString url(const QString &db) const;
    data::ConnectionInfo conn(const QString &db) const { return data::ConnectionInfo::parse(url(db)); }
    QString error() const { return error_; }

  private:
    bool run(const QStringList &args, int timeoutMs = 60000);
    QString dir_, data_, name_;
    int port_;
    QString error_;
};

// Percent-encoded for a URL's host part.
QString encodedSocket(const QString &dir);

} // namespace nortap::test

/*
 * Runs PostgreSQL's own programs as child processes to make, stop, restart and promote servers,
 * each in a folder of its own. The constructor only prepares that folder; initPrimary() or
 * initStandby() then fills data_ and ends in start(). A standby needs its primary already running,
 * since pg_basebackup connects to it. The PostgreSQL programs go through run(), which leaves the
 * reason of a failure in error_.
 */
#include "PgServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <unistd.h>

namespace nortap::test {

namespace {

QString pgBin() {
    QStringList v = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers: of 9, 15 and 16 the last is 16, where an order by name would end in 9.
    // A name that is not a whole number counts as 0 and comes first.
    std::sort(v.begin(), v.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    return v.isEmpty() ? QString() : QStringLiteral("/usr/lib/postgresql/%1/bin").arg(v.last());
}

bool asRoot() {
    return ::geteuid() == 0;
}

} // namespace

// The slashes are encoded too, as a bare one would end the host part: /tmp/a becomes %2Ftmp%2Fa.
QString encodedSocket(const QString &dir) {
    return QString::fromUtf8(QUrl::toPercentEncoding(dir));
}

bool PgServer::available() {
    // A run without a test server skips the server's tests, unless these servers are asked for alone
    // (scripts/failover.sh).
    const bool wanted = !qEnvironmentVariable("NORTAP_TEST_PG").isEmpty() ||
                        qEnvironmentVariable("NORTAP_TEST_OWN_SERVERS") == QLatin1String("1");
    return wanted && !pgBin().isEmpty() &&
           QFileInfo(pgBin() + QStringLiteral("/pg_basebackup")).isExecutable();
}

PgServer::PgServer(const QString &root, const QString &name, int port)
    : dir_(QDir(root).filePath(name)), data_(QDir(root).filePath(name) + QStringLiteral("/data")),
      name_(name), port_(port) {
    QDir().mkpath(dir_);
    // initdb and the server refuse to run as root, so run() switches to the postgres account.
    if (asRoot()) {
        // The server's account must reach its folder and everything below.
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("postgres:postgres"), dir_});
        // Execute without read lets that account pass through root to dir_ without listing it.
        QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                        QFileDevice::ExeGroup | QFileDevice::ExeOther);
    }
}

PgServer::~PgServer() {
    // The cluster is not used again, so an immediate stop without a final checkpoint is enough.
    if (running())
        run({pgBin() + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), data_, QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
}

bool PgServer::run(const QStringList &argsIn, int timeoutMs) {
    QStringList args = argsIn;
    QString program = args.takeFirst();
    if (asRoot()) {
        args.prepend(program);
        args = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + args;
        program = QStringLiteral("runuser");
    }
    QProcess p;
    // Under runuser the program needs a working folder the postgres account can enter, and dir_
    // was given to it.
    p.setWorkingDirectory(dir_);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    // waitForFinished() is also false when the program could not be started or ran past timeoutMs.
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error_ = argsIn.join(QLatin1Char(' ')) + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll());
        const QString log = dir_ + QStringLiteral("/server.log");
        QFile f(log);
        // pg_ctl sends the server's messages to this log, so its last 2000 bytes tell why a start
        // failed.
        if (f.open(QIODevice::ReadOnly))
            error_ += QStringLiteral("\n") + QString::fromLocal8Bit(f.readAll().right(2000));
        return false;
    }
    return true;
}

bool PgServer::initPrimary(bool synchronous) {
    if (!run({pgBin() + QStringLiteral("/initdb"), QStringLiteral("-D"), data_, QStringLiteral("-U"),
              QStringLiteral("postgres"), QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
              QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--no-sync")}))
        return false;
    // Replaces initdb's rules. The first matching line wins, so postgres enters without a password
    // and other roles need one. "all" does not cover replication, hence the line of its own, which
    // pg_basebackup and the standby use.
    QFile hba(data_ + QStringLiteral("/pg_hba.conf"));
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    hba.write("local all postgres trust\nlocal replication postgres trust\nlocal all all scram-sha-256\n");
    hba.close();
    QFile conf(data_ + QStringLiteral("/postgresql.conf"));
    if (!conf.open(QIODevice::Append)) return false;
    // Appended, since the last value of a setting counts. The empty listen_addresses leaves only
    // the socket in dir_, and wal_level must be at least replica for a standby to stream.
    QByteArray c = "listen_addresses = ''\nunix_socket_directories = '" + QFile::encodeName(dir_) +
                   "'\nport = " + QByteArray::number(port_) + "\nfsync = off\nwal_level = replica\n";
    // Any standby that connects: a commit is reported done once one of them has it.
    if (synchronous) c += "synchronous_standby_names = '*'\n";
    conf.write(c);
    conf.close();
    // With synchronous set, a writing commit made before a standby has connected waits for one.
    return start();
}

bool PgServer::initStandby(const PgServer &primary) {
    if (!run({pgBin() + QStringLiteral("/pg_basebackup"), QStringLiteral("-D"), data_, QStringLiteral("-h"),
              primary.dir_, QStringLiteral("-p"), QString::number(primary.port_), QStringLiteral("-U"),
              QStringLiteral("postgres"), QStringLiteral("-X"), QStringLiteral("stream"),
              QStringLiteral("-R"), QStringLiteral("--no-sync")}))
        return false;
    // Its own socket and port; the primary's settings came with the base backup.
    QFile conf(data_ + QStringLiteral("/postgresql.auto.conf"));
    // The server reads this file after postgresql.conf, so these lines override the copied socket
    // folder and port. The -R above has already written the connection to the primary here, so the
    // file is appended to, not replaced.
    if (!conf.open(QIODevice::Append)) return false;
    conf.write("unix_socket_directories = '" + QFile::encodeName(dir_) +
               "'\nport = " + QByteArray::number(port_) + "\ncluster_name = '" + name_.toUtf8() + "'\n");
    conf.close();
    return start();
}

bool PgServer::start() {
    // -w returns only once the server is up, so a caller can connect right after true.
    return run({pgBin() + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), data_, QStringLiteral("-l"),
                dir_ + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("start")});
}

bool PgServer::stopForce() {
    return run({pgBin() + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), data_, QStringLiteral("-m"),
                QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
}

bool PgServer::restart() {
    return run({pgBin() + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), data_, QStringLiteral("-m"),
                QStringLiteral("fast"), QStringLiteral("-l"), dir_ + QStringLiteral("/server.log"),
                QStringLiteral("-w"), QStringLiteral("restart")});
}

bool PgServer::promote() {
    return run({pgBin() + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), data_, QStringLiteral("-w"),
                QStringLiteral("promote")});
}

// Goes by the pid file, which the server writes at its start and removes when it shuts down; the
// process itself is not asked.
bool PgServer::running() const {
    return QFileInfo::exists(data_ + QStringLiteral("/postmaster.pid"));
}

QString PgServer::url(const QString &db) const {
    return QStringLiteral("postgresql://postgres@%1:%2/%3")
        .arg(encodedSocket(dir_), QString::number(port_), db);
}

} // namespace nortap::test

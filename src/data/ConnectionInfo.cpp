// Reading a register's address (a path, a postgresql:// URL) and writing it back for messages and
// for the server's own tools.

#include "ConnectionInfo.h"

#include "Error.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace nortap::data {

namespace {
// Called only on pieces already cut out of the address, so an encoded separator stays inside its
// piece: "%2F" in a host becomes "/" after the slashes have done their work. A plus sign stays a
// plus sign.
QString pct(const QString &s) {
    return QUrl::fromPercentEncoding(s.toUtf8());
}

} // namespace

// The prefix alone decides the engine: text that begins with "postgres" is read as an address or
// refused with DbError, and is never taken for a file. A file of such a name has to be given with
// a folder, as "./postgres.db". No connection is made here.
ConnectionInfo ConnectionInfo::parse(const QString &text) {
    ConnectionInfo s;
    // An empty value would otherwise name the current folder, or nothing at all.
    if (text.isEmpty())
        throw DbError(err::CannotOpen,
                      QStringLiteral("Не задан путь или адрес базы данных: пустое значение."));
    static const QRegularExpression url(
        QStringLiteral("^(?i:postgres(?:ql)?)://(?:([^@/]*)@)?([^/?]*)/([^?]+)(?:\\?(.*))?$"));
    // One host of the list: a name, a percent-encoded socket folder or [IPv6], and its port.
    static const QRegularExpression hostPort(QStringLiteral("^(\\[[^\\]]*\\]|[^:\\[\\]]*)(?::(\\d+))?$"));
    // A scheme is read without regard to case: "POSTGRESQL://" would otherwise name a file.
    if (text.startsWith(QStringLiteral("postgres"), Qt::CaseInsensitive)) {
        const QString expected = QStringLiteral("Адрес базы данных '%1' не понят: ожидается "
                                                "postgresql://[имя@]сервер[:порт][,сервер[:порт]...]/база")
                                     .arg(text);
        auto m = url.match(text);
        if (!m.hasMatch()) throw DbError(err::CannotOpen, expected);
        s.engine = Engine::PostgreSQL;
        QString user = m.captured(1);
        // Tested before decoding: a bare colon starts a password, while "%3A" is part of the user
        // name.
        if (user.contains(QLatin1Char(':')))
            throw DbError(err::CannotOpen,
                          QStringLiteral("Пароль в адресе базы данных не принимается: задайте его "
                                         "через PGPASSWORD или файл паролей PostgreSQL."));
        s.user = pct(user);
        const QStringList hostList = m.captured(2).split(QLatin1Char(','));
        QStringList hosts, ports;
        for (const QString &h : hostList) {
            const auto hp = hostPort.match(h);
            if (!hp.hasMatch() || (hostList.size() > 1 && hp.captured(1).isEmpty()))
                throw DbError(err::CannotOpen, expected);
            QString name = pct(hp.captured(1));
            // libpq takes an IPv6 address without brackets, so "[::1]" is kept as "::1";
            // displayName() puts them back.
            if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
                name = name.mid(1, name.size() - 2);
            hosts << name;
            ports << hp.captured(2);
        }
        s.host = hosts.join(QLatin1Char(','));
        // A single host keeps its port as a number, 0 when none was given. Several keep a list
        // with empty places, so that each port stays with its host: "h1:5432,h2" gives "5432,",
        // and "h1,h2" leaves the list empty.
        if (hosts.size() == 1)
            s.port = ports[0].toInt();
        else if (ports.join(QString()).size() > 0)
            s.ports = ports.join(QLatin1Char(','));
        s.dbname = pct(m.captured(3));
        // Read after the hosts, so that a parameter replaces what the address gave, and a later
        // one replaces an earlier. The value is everything after the first "=", which may itself
        // contain "=".
        const QStringList query = m.captured(4).split(QLatin1Char('&'), Qt::SkipEmptyParts);
        for (const QString &kv : query) {
            QString k = kv.section(QLatin1Char('='), 0, 0), v = pct(kv.section(QLatin1Char('='), 1));
            if (k == QStringLiteral("host"))
                s.host = v;
            else if (k == QStringLiteral("port") && v.contains(QLatin1Char(',')))
                s.ports = v;
            else if (k == QStringLiteral("port"))
                s.port = v.toInt();
            else if (k == QStringLiteral("target_session_attrs")) {
                static const QStringList known = {
                    QStringLiteral("any"),       QStringLiteral("read-write"),
                    QStringLiteral("read-only"), QStringLiteral("primary"),
                    QStringLiteral("standby"),   QStringLiteral("prefer-standby")};
                // The match is exact, case included; a misspelt value is refused here, before a
                // connection is tried.
                if (!known.contains(v))
                    throw DbError(err::CannotOpen,
                                  QStringLiteral("Неизвестное значение target_session_attrs: '%1' (ожидается "
                                                 "%2).")
                                      .arg(v, known.join(QStringLiteral(", "))));
                s.targetSessionAttrs = v;
            } else if (k == QStringLiteral("user"))
                s.user = v;
            else if (k == QStringLiteral("password"))
                throw DbError(err::CannotOpen,
                              QStringLiteral("Пароль в адресе базы данных не принимается: задайте "
                                             "его через PGPASSWORD или файл паролей PostgreSQL."));
        }
        return s;
    }
    s.engine = Engine::SQLite;
    // Made absolute at once, so that a later change of the current folder does not move the
    // register. The file need not exist, and links are left unresolved.
    s.path = QFileInfo(text).absoluteFilePath();
    return s;
}

ConnectionInfo ConnectionInfo::fromArguments(const QStringList &args) {
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--database") && i + 1 < args.size()) return parse(args[i + 1]);
        // "--database=" is 11 characters long. With nothing after it, parse() gets an empty text
        // and refuses it, and the environment is not consulted.
        if (args[i].startsWith(QStringLiteral("--database="))) return parse(args[i].mid(11));
    }
    const QString env = qEnvironmentVariable("NORTAP_DATABASE");
    // Unlike an empty argument, an empty variable counts as not set.
    if (!env.isEmpty()) return parse(env);
    return parse(QDir::current().filePath(QStringLiteral("Main.mdb")));
}

QString ConnectionInfo::displayName() const {
    if (engine == Engine::SQLite) return QDir::toNativeSeparators(path);
    QString s = QStringLiteral("postgresql://");
    if (!user.isEmpty()) s += user + QLatin1Char('@');
    const QStringList hosts = host.split(QLatin1Char(',')), portList = ports.split(QLatin1Char(','));
    for (int i = 0; i < hosts.size(); ++i) {
        const QString &h = hosts[i];
        if (i) s += QLatin1Char(',');
        // A socket folder is encoded so that its slashes do not end the host part: "/tmp" is shown
        // as "%2Ftmp". The brackets keep an IPv6 address apart from the port's colon.
        s += h.startsWith(QLatin1Char('/')) ? QString::fromUtf8(QUrl::toPercentEncoding(h))
             : h.contains(QLatin1Char(':')) ? QLatin1Char('[') + h + QLatin1Char(']')
                                            : h;
        const QString p = hosts.size() == 1                 ? (port ? QString::number(port) : QString())
                          : portList.size() == hosts.size() ? portList[i]
                                                            : ports;
        if (!p.isEmpty()) s += QLatin1Char(':') + p;
    }
    s += QLatin1Char('/') + dbname;
    if (!targetSessionAttrs.isEmpty()) s += QStringLiteral("?target_session_attrs=") + targetSessionAttrs;
    return s;
}

// Empty fields are left out, so that libpq falls back on its own defaults and environment
// variables for them.
QString ConnectionInfo::libpqString() const {
    auto value = [](QString v) {
        // Backslashes go first: the other way round, the one put before a quote would be doubled
        // and the quote would end the value early. "a'b" becomes 'a\'b'.
        v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        v.replace(QLatin1Char('\''), QStringLiteral("\\'"));
        return QLatin1Char('\'') + v + QLatin1Char('\'');
    };
    QStringList parts;
    if (!host.isEmpty()) parts << QStringLiteral("host=") + value(host);
    if (!ports.isEmpty())
        parts << QStringLiteral("port=") + value(ports);
    else if (port)
        parts << QStringLiteral("port=") + QString::number(port);
    if (!user.isEmpty()) parts << QStringLiteral("user=") + value(user);
    parts << QStringLiteral("dbname=") + value(dbname);
    if (!targetSessionAttrs.isEmpty())
        parts << QStringLiteral("target_session_attrs=") + value(targetSessionAttrs);
    return parts.join(QLatin1Char(' '));
}

// Only the last suffix is replaced: "Main.old.mdb" gives "Main.old.ldb". While the database file
// does not exist it has no canonical path, and the path as given is used.
QString ConnectionInfo::lockFilePath() const {
    if (engine != Engine::SQLite) return {};
    QFileInfo fi(path);
    // Beside the file itself: a copy that came through a symbolic link (to the file or to a folder
    // on its way) shares the lock of every other copy, instead of thinking itself alone.
    if (const QString real = fi.canonicalFilePath(); !real.isEmpty()) fi = QFileInfo(real);
    return fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".ldb"));
}

bool ConnectionInfo::exists() const {
    return engine == Engine::SQLite ? QFileInfo::exists(path) : true;
}

} // namespace nortap::data

/*
 * Runs the mdb-export program on an Access file and turns its output into rows of strings, after
 * finding where the real fixture files lie. The tool is told to part fields with 0x1f and rows
 * with 0x1e and to quote nothing, so commas, quotes and line breaks inside values need no
 * unescaping. Nulls come back as NullMark and are turned into null strings last.
 */
#include "MdbExport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <stdexcept>

namespace nortap::test {

namespace {
const QString NullMark = QStringLiteral("<<null>>");
}

QString jetFixtures() {
    QString dir = qEnvironmentVariable("NORTAP_JET_FIXTURES");
    // An empty build folder has to be ruled out first, since QDir takes an empty path as the
    // current directory.
    if (dir.isEmpty() && !qEnvironmentVariable("NORTAP_BINARY_DIR").isEmpty())
        dir = QDir(qEnvironmentVariable("NORTAP_BINARY_DIR")).filePath(QStringLiteral("jet-fixtures"));
    if (dir.isEmpty()) return {};
    const QDir d(dir);
    if (!QFileInfo::exists(d.filePath(QStringLiteral("testodbc.mdb"))) ||
        !QFileInfo::exists(d.filePath(QStringLiteral("Monitor.mdb"))))
        return {};
    return d.absolutePath();
}

bool haveMdbExport() {
    return !QStandardPaths::findExecutable(QStringLiteral("mdb-export")).isEmpty();
}

QList<QStringList> mdbExport(const QString &file, const QString &table, const QByteArray &jet3Charset) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no charset given, a value already in the inherited environment stays in force.
    if (!jet3Charset.isEmpty())
        env.insert(QStringLiteral("MDB_JET3_CHARSET"), QString::fromLatin1(jet3Charset));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    const QString fmt = QStringLiteral("%Y-%m-%d %H:%M:%S");
    p.start(QStringLiteral("mdb-export"),
            {QStringLiteral("-H"), QStringLiteral("-Q"), QStringLiteral("-d"), QStringLiteral("\x1f"),
             QStringLiteral("-R"), QStringLiteral("\x1e"), QStringLiteral("-0"), NullMark,
             QStringLiteral("-D"), fmt, QStringLiteral("-T"), fmt, file, table});
    // A program that could not be started ends here too, as waitForFinished() then returns false.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("mdb-export failed: " + p.readAllStandardError().toStdString());
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QList<QStringList> rows;
    // The separator after the last row would otherwise yield an extra, empty row.
    for (const QString &line : out.split(QChar(0x1e), Qt::SkipEmptyParts)) {
        QStringList fields = line.split(QChar(0x1f));
        for (QString &f : fields)
            if (f == NullMark) f = QString();
        rows << fields;
    }
    return rows;
}

} // namespace nortap::test

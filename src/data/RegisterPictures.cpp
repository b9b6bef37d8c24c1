#include "RegisterPictures.h"

#include <QDir>
#include <QFileInfo>

namespace nortap::data {

namespace {

QString quoted(const QString &identifier) {
    QString s = identifier;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Where the rows name picture files: in the pictures folder, each of them.
struct Source {
    const char *table;
    const char *column;
};
constexpr Source Sources[] = {{"Точки геодезические", "Кроки"}, {"Марки", "Файл"}};

// A folder or name stored by a workstation of another system: a backslash is a separator too.
QString native(const QString &stored) {
    QString s = stored;
    if (QDir::separator() == QLatin1Char('/')) s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s;
}

} // namespace

QString namedPicturesSql() {
    QStringList parts;
    for (const Source &s : Sources) {
        const QString c = quoted(QString::fromUtf8(s.column));
        parts << QStringLiteral("SELECT %1 FROM %2 WHERE %1 IS NOT NULL AND %1 <> ''")
                     .arg(c, quoted(QString::fromUtf8(s.table)));
    }
    return parts.join(QStringLiteral(" UNION ")) + QStringLiteral(" ORDER BY 1");
}

QStringList namedPictures(Database &db) {
    for (const Source &s : Sources)
        if (!db.hasTable(QString::fromUtf8(s.table))) return {};
    QStringList names;
    for (const auto &row : db.rows(namedPicturesSql(), {}, 1))
        names << row[0].toString();
    return names;
}

QString picturesFolderSql() {
    return QStringLiteral("SELECT %1 FROM %2 ORDER BY %3 LIMIT 1")
        .arg(quoted(QStringLiteral("Кроки")), quoted(QStringLiteral("Настройка")),
             quoted(QStringLiteral("Код")));
}

QString storedPicturesFolder(Database &db) {
    if (!db.hasTable(QStringLiteral("Настройка"))) return {};
    const QVariant v = db.scalar(picturesFolderSql());
    return v.isNull() ? QString() : native(v.toString());
}

QString picturesFolderPath(const QString &stored, const QStringList &bases) {
    const QString folder = native(stored);
    if (QDir::isAbsolutePath(folder) || bases.isEmpty()) return folder;
    for (const QString &b : bases) {
        const QString joined = QDir(b).absolutePath() + QLatin1Char('/') + folder;
        // The folder part of the join: "Кроки/" and "Кроки" + "1.bmp" both name the folder of the files.
        if (QFileInfo(QFileInfo(joined + QLatin1Char('x')).absolutePath()).isDir()) return joined;
    }
    return QDir(bases.first()).absolutePath() + QLatin1Char('/') + folder;
}

QString picturePath(const QString &folder, const QString &name) {
    const QString exact = folder + name;
    if (name.isEmpty() || QFileInfo::exists(exact)) return exact;
    // The folder part may end inside the joined text ("Кроки" + "1.bmp"): split the whole path.
    const QFileInfo wanted(exact);
    const QString file = wanted.fileName();
    const QStringList entries = wanted.dir().entryList(QDir::Files | QDir::Hidden);
    QString found;
    for (const QString &e : entries) {
        if (e.compare(file, Qt::CaseInsensitive) != 0) continue;
        if (!found.isEmpty()) return exact; // two candidates: neither is the one meant
        found = e;
    }
    if (found.isEmpty()) return exact;
    return exact.left(exact.size() - file.size()) + found;
}

QString pictureNameBelow(const QString &name) {
    // Joined as the windows join it: a backslash in a name is part of a file name here.
    const QString &n = name;
    if (n.isEmpty() || QDir::isAbsolutePath(n) || n.contains(QChar(0))) return {};
    const QStringList parts = n.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return {};
    for (const QString &p : parts)
        if (p == QLatin1String("..") || p == QLatin1String(".")) return {};
    return parts.join(QLatin1Char('/'));
}

QString defaultPicturesFolder(const ConnectionInfo &conn) {
    if (conn.engine == Engine::SQLite)
        return QFileInfo(conn.path).absoluteDir().filePath(QStringLiteral("Кроки"));
    return QDir::current().filePath(QStringLiteral("Кроки"));
}

QString picturesFolderSetting(const QString &folder) {
    const QString abs = QDir(folder).absolutePath();
    if (QFileInfo(abs).absolutePath() == QDir::current().absolutePath())
        return QFileInfo(abs).fileName() + QLatin1Char('/');
    if (abs.size() < 50) return abs + QLatin1Char('/');
    const QString rel = QDir::current().relativeFilePath(abs);
    if (rel.size() < 50) return rel + QLatin1Char('/');
    throw DbError(
        err::FieldTooSmall,
        QStringLiteral("Путь к папке рисунков %1 длиннее 50 знаков, которые вмещает настройка.").arg(abs));
}

} // namespace nortap::data

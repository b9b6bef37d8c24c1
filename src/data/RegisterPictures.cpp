/*
 * Gathers the picture names that the rows of a register hold and turns the stored folder and a
 * name into a path on this system. The names come from the queries of pictureQueries(), are merged
 * in query order and carry a flag telling whether a separator must stand before them. The folder
 * is read by storedPicturesFolder(), resolved against base folders by picturesFolderPath(), given
 * a missing separator by folderFor() and joined to the name by picturePath(). Folder and name are
 * joined as plain text, so the end of the folder decides which directory is meant.
 */
#include "RegisterPictures.h"

#include "Schema.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace nortap::data {

namespace {

// A quote inside the name is doubled, so a"b becomes "a""b" and cannot end the identifier early.
QString quoted(const QString &identifier) {
    QString s = identifier;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// A folder or name stored by a workstation of another system: a backslash is a separator too.
QString native(const QString &stored) {
    QString s = stored;
    if (QDir::separator() == QLatin1Char('/')) s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s;
}

} // namespace

// Built on the first call and then shared. The position of a query matters: mergeNamedPictures()
// pairs the list at index i with the query at index i.
const QList<PictureQuery> &pictureQueries() {
    static const QList<PictureQuery> q = [] {
        QList<PictureQuery> out;
        const QString file = quoted(QStringLiteral("Кроки")),
                      points = quoted(QStringLiteral("Точки геодезические"));
        out.append({{QStringLiteral("Точки геодезические")},
                    QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE %1 IS NOT NULL AND %1 <> ''")
                        .arg(file, points)});
        const QString mark = quoted(QStringLiteral("Файл"));
        out.append({{QStringLiteral("Марки")},
                    QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE %1 IS NOT NULL AND %1 <> ''")
                        .arg(mark, quoted(QStringLiteral("Марки")))});
        // In the subfolder named by the point's key.
        out.append(
            {{schema::InspectionPhotos, schema::Inspections},
             QStringLiteral("SELECT DISTINCT CAST(i.%1 AS TEXT) || '/' || f.%2 FROM %3 f JOIN %4 i ON i.%5 = "
                            "f.%6 WHERE f.%2 IS NOT NULL AND f.%2 <> ''")
                 .arg(quoted(QStringLiteral("Точка")), mark, quoted(schema::InspectionPhotos),
                      quoted(schema::Inspections), quoted(QStringLiteral("Код")),
                      quoted(QStringLiteral("Обследование"))),
             true});
        return out;
    }();
    return q;
}

QList<NamedPicture> mergeNamedPictures(const QList<QStringList> &names) {
    QList<NamedPicture> out;
    QSet<QString> seen;
    const QList<PictureQuery> &queries = pictureQueries();
    // A list or query without a partner at its index is ignored. The set of seen names spans all
    // the queries, so a name found by two of them keeps the flag of the earlier one.
    for (int i = 0; i < names.size() && i < queries.size(); ++i)
        for (const QString &n : names[i])
            if (!seen.contains(n)) {
                seen.insert(n);
                out.append({n, queries[i].separated});
            }
    return out;
}

QList<NamedPicture> namedPictures(Database &db) {
    QList<QStringList> names;
    for (const PictureQuery &q : pictureQueries()) {
        QStringList these;
        bool present = true;
        for (const QString &t : q.tables)
            present = present && db.hasTable(t);
        if (present)
            for (const auto &row : db.rows(q.sql, {}, 1))
                these << row[0].toString();
        // Appended for a place with a missing table too, as an empty list: skipping it would shift
        // the later names to the wrong query.
        names << these;
    }
    return mergeNamedPictures(names);
}

// "Кроки" before the photo "12/a.jpg" becomes "Кроки/". An empty folder stays empty, as a lone
// slash would make the path absolute.
QString folderFor(const QString &folder, const NamedPicture &p) {
    if (p.separated && !folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        return folder + QLatin1Char('/');
    return folder;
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
    // With the base "/r", the folder "Кроки/" asks for the directory /r/Кроки, while "Кроки" asks
    // only for /r, since there the word starts the file names.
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
    // Only the file name is exchanged; the folder text before it stays as it was given.
    return exact.left(exact.size() - file.size()) + found;
}

// Doubled slashes collapse, so "12//a.jpg" gives "12/a.jpg". Only a whole part of one or two dots
// is refused: "a..b.jpg" passes.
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
    // At most 49 characters, because the slash added here is the fiftieth.
    if (abs.size() < 50) return abs + QLatin1Char('/');
    const QString rel = QDir::current().relativeFilePath(abs);
    if (rel.size() < 50) return rel + QLatin1Char('/');
    throw DbError(
        err::FieldTooSmall,
        QStringLiteral("Путь к папке рисунков %1 длиннее 50 знаков, которые вмещает настройка.").arg(abs));
}

} // namespace nortap::data

/*
 * Looks after the single settings row and translates between what its path columns hold and what
 * the file dialog works with. A settings box is known by its number: SettingsColumn gives the
 * column, BrowseOfferFor the dialog's filter and proposal. BrowseValue turns a chosen file into
 * the stored form, and ResolvedPath turns the stored form back into a usable path, so the two must
 * agree on "./" and the trailing slash.
 */
#include "Settings.h"

#include "data/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace nortap::documents {

namespace {
const QString Key = QStringLiteral("Код");

QString withSlash(const QString &folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The first of the picture editors a Debian desktop would have; the first one when neither is there.
QString pictureEditorProposal() {
    for (const char *name : {"mtpaint", "kolourpaint"})
        if (!QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty())
            return QString::fromLatin1(name);
    return QStringLiteral("mtpaint");
}
} // namespace

bool EnsureSettingsRow(data::Database &db) {
    const QString count = QStringLiteral("SELECT count(*) FROM %1").arg(db.quote(SettingsTable));
    if (db.scalar(count).toLongLong() > 0) return false;
    // A fixed key: of two copies adding the row at once, the second one's insert meets the first
    // one's key and is refused, rather than adding a second row.
    try {
        db.insertRow(SettingsTable, {{Key, 1}});
    } catch (const data::DbError &) {
        // The insert can fail for the doubled key or for another reason, and the new count tells
        // which: a row present means another copy was first, none means a real error, which is
        // passed on.
        if (db.scalar(count).toLongLong() > 0) return false;
        throw;
    }
    return true;
}

QString SettingsColumn(int box) {
    switch (box) {
    case 1:
        return QStringLiteral("Бланки");
    case 2:
        return QStringLiteral("Директория WinWord");
    case 3:
        return QStringLiteral("Excel");
    case 6:
        return QStringLiteral("Ms_paint");
    case 7:
        return QStringLiteral("autocad");
    case 8:
        return QStringLiteral("Кроки");
    default:
        return {};
    }
}

BrowseOffer BrowseOfferFor(int box) {
    const QString all = QStringLiteral("|Все файлы(*.*)|*");
    const QString programs = QStringLiteral("Программы (*)|*");
    switch (box) {
    case 1:
        return {QStringLiteral("Файлы (*.doc *.odt *.ott)|*.doc *.odt *.ott") + all, {}, false};
    case 2:
        return {programs, QStringLiteral("libreoffice"), true};
    case 3:
        return {programs, QStringLiteral("localc"), false};
    case 6:
        return {programs, pictureEditorProposal(), true};
    case 7:
        return {programs, QStringLiteral("librecad"), false};
    case 8:
        return {QStringLiteral("Файлы (*.bmp)|*.bmp") + all, {}, false};
    default:
        return {QStringLiteral("Файлы (*.mdb)|*.mdb") + all, {}, false};
    }
}

QString ResolvedPath(const QString &stored, const QString &startFolder) {
    QString s = stored.trimmed();
    if (QDir::separator() == QLatin1Char('/')) s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // With the start folder /opt/n, "./Кроки/" becomes /opt/n/Кроки/. For a lone "." mid(2) is
    // empty, which leaves /opt/n/.
    if (s == QLatin1String(".") || s.startsWith(QLatin1String("./"))) s = withSlash(startFolder) + s.mid(2);
    return s;
}

QString BrowseStartFolder(int box, const QString &boxText, const QString &startFolder) {
    const QString resolved = ResolvedPath(boxText, startFolder);
    if (!resolved.isEmpty()) return resolved;
    if (box == 2 || box == 3 || box == 6 || box == 7) return QStringLiteral("/usr/bin");
    return {};
}

QString BrowseValue(int box, const QString &chosenPath, const QString &startFolder) {
    if (BrowseOfferFor(box).wholePath) return chosenPath;
    const QString folder = withSlash(QFileInfo(chosenPath).absolutePath());
    const QString start = withSlash(QDir::cleanPath(QFileInfo(startFolder).absoluteFilePath()));
    // Both sides end in a slash, so /opt/n2/ is not taken for a part of /opt/n/. A file in
    // /opt/n/Кроки is stored as "./Кроки/", one in the start folder itself as "./".
    if (folder.startsWith(start)) return QStringLiteral("./") + folder.mid(start.size());
    return folder;
}

std::optional<QString> ValueTooLong(data::Database &db, const QString &column, const QString &value) {
    // An unknown column or one without a positive width sets no limit here, so a nullopt does not
    // prove that the column exists.
    const data::ColumnInfo *c = db.table(SettingsTable).column(column);
    if (!c || c->size <= 0 || value.size() <= c->size) return std::nullopt;
    // The path is put in last, so a "%2" within it stays as text instead of being taken for a
    // placeholder.
    return QStringLiteral("Путь длиннее, чем вмещает поле '%1' таблицы 'Настройка' (%2 знаков из %3):\n%4")
        .arg(column)
        .arg(value.size())
        .arg(c->size)
        .arg(value);
}

} // namespace nortap::documents

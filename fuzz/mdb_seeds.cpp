// Writes the seed files of fuzz_mdbreader into a folder: small Access files of both versions with
// every column type, long values in each of their three forms, deleted and moved rows.
// Usage: mdb_seeds FOLDER

#include "support/JetWriter.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <cstdio>

namespace jw = nortap::test::jet;

// Describes tables in memory and has the test writer turn chosen sets of them into Access files,
// two of version 4 and one of version 3. Each table lists its columns, and its rows give their
// values in that order. shortPoints is a reduced copy of points for the version 3 file. The files
// are written one after another; the first exception from the writer ends the program with code 1,
// and a missing folder argument gives code 2.
int main(int argc, char **argv) {
    if (argc < 2) return 2;
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    jw::Table users;
    users.name = QStringLiteral("Пользователи");
    users.columns = {jw::key(), jw::col(QStringLiteral("Имя"), jw::Text, 50),
                     jw::col(QStringLiteral("Пароль"), jw::Text, 10),
                     jw::col(QStringLiteral("Допуск"), jw::Byte, 0),
                     jw::col(QStringLiteral("Работает"), jw::Bool, 0)};
    users.rows = {{1, QStringLiteral("Администратор"), QStringLiteral("секрет"), 1, true},
                  {2, QStringLiteral("Бригадир"), QVariant(), 2, false},
                  {4, QStringLiteral("Удалённый"), QStringLiteral("x"), 2, false}};
    users.deleted = {2};

    jw::Table points;
    points.name = QStringLiteral("Точки геодезические");
    points.columns = {jw::key(),
                      jw::col(QStringLiteral("Имя"), jw::Text, 50),
                      jw::col(QStringLiteral("X"), jw::Double, 0),
                      jw::col(QStringLiteral("Квартал"), jw::Integer, 0),
                      jw::col(QStringLiteral("Установлен"), jw::DateTime, 0),
                      jw::col(QStringLiteral("Сумма"), jw::Money, 0),
                      jw::col(QStringLiteral("Доля"), jw::Single, 0),
                      jw::col(QStringLiteral("Примечание"), jw::Memo, 0)};
    // The repeat counts pick the storage form through the length: 54, 2100 and 5600 characters for
    // the three notes. Shortening one can move it to another form and lose that case from the
    // seeds.
    const QString longNote = QStringLiteral("Центр сохранился. ").repeated(3); // in the row
    const QString pageNote = QStringLiteral("Восстановлен. ").repeated(150);   // a long-value page
    const QString chainNote = QStringLiteral("Восстановлен. ").repeated(400);  // a chain of them
    // Row 5 takes the chained note and row 10 the one-page note; rows 3, 6, 9 and 12 take the
    // in-row note, and the other six a short word.
    for (int i = 1; i <= 12; ++i)
        points.rows.append({i, QStringLiteral("Пп %1").arg(i), 6000000.5 + i, i % 7,
                            QDateTime(QDate(1899 + i, 3, 5), QTime(i % 24, 30)), 12.34 * i, 0.1 * i,
                            i == 5       ? QVariant(chainNote)
                            : i == 10    ? QVariant(pageNote)
                            : i % 3 == 0 ? QVariant(longNote)
                                         : QVariant("кратко")});
    points.moved = {4};

    jw::Table towns;
    towns.name = QStringLiteral("Поселения");
    towns.columns = {jw::key(), jw::col(QStringLiteral("Название"), jw::Text, 50)};
    towns.rows = {{1, QStringLiteral("не определено")}, {2, QStringLiteral("Юрьевка")}};

    struct Seed {
        const char *name;
        int version;
        QList<jw::Table> tables;
    };
    jw::Table shortPoints = points;
    shortPoints.columns = {jw::key(), jw::col(QStringLiteral("Имя"), jw::Text, 50),
                           jw::col(QStringLiteral("X"), jw::Double, 0)};
    shortPoints.rows.clear();
    for (int i = 1; i <= 6; ++i)
        shortPoints.rows.append({i, QStringLiteral("Пп %1").arg(i), 1.5 * i});
    // The copy of points brought its moved entry along, which was set for the twelve rows cleared
    // above and not for these six.
    shortPoints.moved.clear();
    const Seed seeds[] = {{"jet4-register.mdb", 4, {users, points, towns}},
                          {"jet4-users.mdb", 4, {users}},
                          {"jet3-register.mdb", 3, {towns, shortPoints}}};
    for (const Seed &s : seeds) {
        jw::File f;
        f.version = s.version;
        // Version 3 files store text in a code page, so Cyrillic needs 1251 there; version 4
        // stores Unicode, and its code page does not limit the text.
        f.codePage = s.version == 3 ? 1251 : 1252;
        f.tables = s.tables;
        try {
            jw::write(dir.filePath(QString::fromLatin1(s.name)), f);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s: %s\n", s.name, e.what());
            return 1;
        }
    }
    return 0;
}

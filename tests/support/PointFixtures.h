#pragma once
// Rows and files the point window tests start from.

#include "data/Database.h"

#include <QColor>
#include <QDate>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QString>
#include <QVariant>

namespace nortap::test {

inline const QString PointsTable = QStringLiteral("Точки геодезические");

inline qint64 addRow(data::Database &db, const QString &table, const QMap<QString, QVariant> &values) {
    return db.insertReturningKey(table, values.keys(), values.values());
}

// A user with a clearance (an invalid QVariant: no value at all).
inline qint64 addUser(data::Database &db, const QString &name, const QVariant &clearance) {
    QMap<QString, QVariant> v{{QStringLiteral("Имя"), name},
                              {QStringLiteral("Допуск"), 2},
                              {QStringLiteral("Архив"), false},
                              {QStringLiteral("Работает"), false}};
    if (clearance.isValid()) v.insert(QStringLiteral("Секретность"), clearance);
    return addRow(db, QStringLiteral("Пользователи"), v);
}

// The first user of a new database (the administrator).
inline qint64 firstUser(data::Database &db) {
    return db
        .scalar(QStringLiteral("SELECT min(%1) FROM %2")
                    .arg(db.quote(QStringLiteral("Код")), db.quote(QStringLiteral("Пользователи"))))
        .toLongLong();
}

// A point created by `op` (0: by the first user); extra columns as given.
inline qint64 addPoint(data::Database &db, const QString &name, QMap<QString, QVariant> values = {},
                       qint64 op = 0) {
    values.insert(QStringLiteral("Имя"), name);
    if (!values.contains(QStringLiteral("Оператор")))
        values.insert(QStringLiteral("Оператор"), op ? op : firstUser(db));
    else if (!values.value(QStringLiteral("Оператор")).isValid())
        values.remove(QStringLiteral("Оператор"));
    if (!values.contains(QStringLiteral("Выбрано"))) values.insert(QStringLiteral("Выбрано"), false);
    return addRow(db, PointsTable, values);
}

inline QVariant pointValue(data::Database &db, qint64 code, const QString &column) {
    return db.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                         .arg(db.quote(column), db.quote(PointsTable), db.quote(QStringLiteral("Код"))),
                     {code});
}

inline void setSettings(data::Database &db, const QVariant &pictures, const QVariant &editor = {}) {
    db.exec(QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ?")
                .arg(db.quote(QStringLiteral("Настройка")), db.quote(QStringLiteral("Кроки")),
                     db.quote(QStringLiteral("Ms_paint"))),
            {pictures, editor});
}

// A bitmap whose every pixel tells where it is: red = x % 256, green = x / 256, blue = y % 256.
inline void writeBitmap(const QString &path, int width, int height) {
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.setPixel(x, y, qRgb(x % 256, x / 256, y % 256));
    img.save(path, "BMP");
}
inline int bitmapX(QRgb p) {
    return qRed(p) + 256 * qGreen(p);
}

} // namespace nortap::test

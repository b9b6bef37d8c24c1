/*
 * Fills a database with reproducible demo data: BMP pictures, linked directory rows and any number
 * of geodetic points. The entry point is fill, which writes the pictures first and then, in one
 * transaction, stores the picture setting, inserts the directories and loads the points.
 * fillDirectories returns the keys of its rows, and PointGenerator draws from those lists to make
 * one PointRow after another. Two loaders consume the generator, a prepared statement stepped per
 * row for SQLite and array parameters per batch for the server. Both depend on the column order of
 * PointColumns, and fixed random seeds keep the content repeatable.
 */
#include "Demo.h"

#include "RegisterPictures.h"
#include "Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <random>
#include <string>

namespace nortap::data::demo {

namespace {

using Row = QList<QPair<QString, QVariant>>;

// The returned number is kept as the key of the new row, so later rows can refer to it.
qint64 insert(Database &db, const QString &table, const Row &values) {
    return db.insertRow(table, values);
}

// An empty QVariant marks a column without a value, as distinct from one holding an empty text.
QVariant none() {
    return QVariant();
}

// ---- pictures -------------------------------------------------------------------------------

struct Rgb {
    std::uint8_t r, g, b;
};

// An RGB raster, three bytes per pixel, rows from top to bottom without padding. That is the
// layout writeBmp takes. All drawing ends in set, so clipping is done in one place.
class Canvas {
  public:
    Canvas(int w, int h, Rgb paper) : w_(w), h_(h), px_(std::size_t(w) * h * 3) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                set(x, y, paper);
    }
    int width() const { return w_; }
    int height() const { return h_; }
    const std::vector<std::uint8_t> &pixels() const { return px_; }

    // Points outside the canvas are dropped, so the shapes may run over an edge without checks of
    // their own. The index is computed in size_t: on a canvas 400 wide, (2, 1) starts at byte (400
    // + 2) * 3 = 1206.
    void set(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
        std::uint8_t *p = &px_[(std::size_t(y) * w_ + x) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    // A filled disc, found by testing each pixel of the enclosing square. Radius 1 gives a plus of
    // five pixels, radius 0 a single one.
    void dot(int x, int y, int radius, Rgb c) {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (dx * dx + dy * dy <= radius * radius) set(x + dx, y + dy, c);
    }
    // Bresenham; `dash` > 0 draws dash pixels on, dash pixels off.
    void line(int x0, int y0, int x1, int y1, Rgb c, int thickness = 0, int dash = 0) {
        const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
        // dy is kept negative so that one error term serves both axes and all eight directions.
        const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
        int err = dx + dy, n = 0;
        for (;;) {
            // The dash counter runs over pixels: with dash 4, steps 0 to 3 are drawn, 4 to 7
            // skipped, 8 to 11 drawn again. A positive thickness is the radius of the disc stamped
            // at each step, so 1 gives a stroke about three pixels wide.
            if (dash <= 0 || (n / dash) % 2 == 0) thickness > 0 ? dot(x0, y0, thickness, c) : set(x0, y0, c);
            ++n;
            // The test comes after drawing and before moving, so both end points belong to the
            // line and a line of zero length still draws one pixel.
            if (x0 == x1 && y0 == y1) break;
            const int e2 = 2 * err;
            // Both this test and the next use the e2 taken before either change. Both may pass in
            // one turn, which makes a diagonal step.
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }
    // Both corners are included, so a house from x to x + w covers w + 1 columns and a frame with
    // the same corners lies exactly on its border. Nothing is drawn if the second corner precedes
    // the first.
    void fillRect(int x0, int y0, int x1, int y1, Rgb c) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                set(x, y, c);
    }
    void frame(int x0, int y0, int x1, int y1, Rgb c) {
        line(x0, y0, x1, y0, c);
        line(x1, y0, x1, y1, c);
        line(x1, y1, x0, y1, c);
        line(x0, y1, x0, y0, c);
    }
    // One pixel per degree. The outline stays closed while a degree of arc is at most about one
    // pixel, that is up to a radius of about 57; the trees use 6.
    void circle(int cx, int cy, int r, Rgb c) {
        for (int a = 0; a < 360; ++a) {
            const double t = a * std::numbers::pi / 180.0;
            set(cx + int(std::lround(r * std::cos(t))), cy + int(std::lround(r * std::sin(t))), c);
        }
    }

  private:
    int w_, h_;
    std::vector<std::uint8_t> px_;
};

constexpr Rgb Paper{255, 253, 240}, Ink{20, 20, 20}, Road{150, 150, 150}, House{205, 170, 125},
    Tree{40, 140, 60}, Red{200, 20, 20}, Blue{30, 60, 190}, Concrete{175, 175, 175}, Soil{140, 100, 60};

// A field sketch: roads, houses, trees, the point's sign and the ties measured to the houses.
Canvas sketch(unsigned seed) {
    // The seed alone decides the picture, and every call of in advances the generator. Adding,
    // removing or reordering a call changes everything drawn after it.
    std::mt19937 rnd(seed);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rnd); };
    Canvas c(400, 300, Paper);
    c.frame(0, 0, 399, 299, Ink);
    // Two roads, each drawn as its two edges.
    const int ry = in(60, 240);
    c.line(0, ry, 399, ry + in(-40, 40), Road, 1);
    c.line(0, ry + 18, 399, ry + 18 + in(-40, 40), Road, 1);
    const int rx = in(80, 320);
    c.line(rx, 0, rx + in(-60, 60), 299, Road, 1);
    // Houses.
    std::vector<std::pair<int, int>> corners;
    // The number of houses is drawn once, in the loop's initialiser. The ranges keep a house on
    // the sheet: at most 330 + 60 = 390 across and 240 + 45 = 285 down.
    for (int i = 0, n = in(2, 4); i < n; ++i) {
        const int x = in(20, 330), y = in(20, 240), w = in(30, 60), h = in(25, 45);
        c.fillRect(x, y, x + w, y + h, House);
        c.frame(x, y, x + w, y + h, Ink);
        // The top left corner is remembered as the end of a measured line.
        corners.push_back({x, y});
    }
    for (int i = 0, n = in(4, 9); i < n; ++i) {
        const int x = in(10, 390), y = in(10, 290);
        c.circle(x, y, 6, Tree);
        c.dot(x, y, 1, Tree);
    }
    // The sign: a triangle with its centre dot, tied to the houses by measured lines.
    const int px = in(120, 280), py = in(90, 210);
    for (const auto &[hx, hy] : corners)
        c.line(px, py, hx, hy, Blue, 0, 4);
    // The triangle follows the blue lines so that it covers their common end. Since y grows
    // downwards, py - 12 is the apex and py + 9 the base.
    c.line(px - 12, py + 9, px + 12, py + 9, Red, 1);
    c.line(px + 12, py + 9, px, py - 12, Red, 1);
    c.line(px, py - 12, px - 12, py + 9, Red, 1);
    c.dot(px, py, 2, Red);
    // North arrow.
    c.line(370, 60, 370, 20, Ink, 1);
    c.line(370, 20, 363, 34, Ink, 1);
    c.line(370, 20, 377, 34, Ink, 1);
    return c;
}

// A mark's drawing: the centre in its pit, seen from the side.
Canvas markDrawing(unsigned seed) {
    std::mt19937 rnd(seed);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rnd); };
    Canvas c(300, 400, Paper);
    c.frame(0, 0, 299, 399, Ink);
    const int ground = in(70, 110);
    c.line(10, ground, 289, ground, Ink, 1);
    // Slanted strokes under the ground line, 12 pixels apart. They come before the concrete, which
    // then covers those in its way.
    for (int x = 14; x < 289; x += 12)
        c.line(x, ground + 2, x - 8, ground + 10, Soil);
    const int w = in(24, 40), depth = in(200, 260), anchor = in(60, 90);
    // The pillar starts 20 pixels above the ground and goes down to depth; the wider slab, 30
    // pixels thick, continues from there. Both are centred on x = 150, the middle of the sheet.
    c.fillRect(150 - w / 2, ground - 20, 150 + w / 2, ground + depth, Concrete);
    c.frame(150 - w / 2, ground - 20, 150 + w / 2, ground + depth, Ink);
    c.fillRect(150 - anchor, ground + depth, 150 + anchor, ground + depth + 30, Concrete);
    c.frame(150 - anchor, ground + depth, 150 + anchor, ground + depth + 30, Ink);
    c.dot(150, ground - 20, 4, Red);
    // A dashed vertical beside the slab, from its bottom up to the ground line, as a depth
    // dimension would be drawn.
    c.line(150 - anchor - 20, ground + depth + 30, 150 - anchor - 20, ground, Blue, 0, 3);
    return c;
}

// ---- directories ----------------------------------------------------------------------------

QDate d(int y, int m, int day) {
    return QDate(y, m, day);
}

// Row keys per directory, in the order of insertion. fillDirectories looks rows up by position
// while filling, and the six lists that PointGenerator passes to pick must end with the key of the
// placeholder row.
struct Keys {
    QList<qint64> regulations, marks, signTypes, settlements, banks, firms, reports, systems, persons, users;
};

// Finds the row whose field holds the placeholder text. The names are quoted into the statement
// because identifiers cannot be bound; the text itself is a parameter. MIN settles on the lowest
// key if several rows match.
qint64 placeholderOf(Database &db, const QString &table, const QString &field) {
    return db
        .scalar(QStringLiteral("SELECT MIN(%1) FROM %2 WHERE %3 = ?")
                    .arg(db.quote(QStringLiteral("Код")), db.quote(table), db.quote(field)),
                {schema::Placeholder})
        .toLongLong();
}

// Takes the lowest key among the users with access level 1. The demo users added later get level
// 2, so they cannot be picked here.
qint64 adminKey(Database &db) {
    return db
        .scalar(QStringLiteral("SELECT MIN(%1) FROM %2 WHERE %3 = 1")
                    .arg(db.quote(QStringLiteral("Код")), db.quote(QStringLiteral("Пользователи")),
                         db.quote(QStringLiteral("Допуск"))))
        .toLongLong();
}

// The order of the blocks follows the references: regulations before marks before sign types,
// banks before firms before reports, persons before users. The table must already hold its
// administrator, its placeholder rows and the owner's row with type 0. drawings must not be empty,
// as its size is used as a divisor.
Keys fillDirectories(Database &db, const QStringList &drawings) {
    Keys k;
    const QString n = QStringLiteral("Нормативы");
    struct Reg {
        const char *name, *publisher, *year, *place;
        QDate approved;
    };
    const Reg regs[] = {
        {"Инструкция по топографической съемке", "ГУГК", "1982", "Москва", d(1982, 6, 10)},
        {"Инструкция по нивелированию I-IV классов", "ГУГК", "1990", "Москва", d(1989, 11, 20)},
        {"Основные положения о ГГС", "Роскартография", "2004", "Москва", d(2004, 3, 15)},
        {"Руководство по городским геодезическим сетям", "Недра", "1985", "Москва", d(1984, 12, 3)},
        {"Инструкция по полигонометрии и трилатерации", "Недра", "1976", "Москва", d(1975, 9, 1)},
    };
    for (const Reg &r : regs)
        k.regulations << insert(db, n,
                                {{QStringLiteral("Имя"), QString::fromUtf8(r.name)},
                                 {QStringLiteral("Издатель"), QString::fromUtf8(r.publisher)},
                                 {QStringLiteral("Год"), QString::fromUtf8(r.year)},
                                 {QStringLiteral("Место"), QString::fromUtf8(r.place)},
                                 {QStringLiteral("Утверждено"), r.approved}});

    // reg is a position in regs counted from 0, not a database key, so reordering regs would
    // attach marks to other regulations. A null note becomes an empty column.
    struct Mark {
        const char *name, *type;
        int reg;
        const char *clause, *note;
    };
    const Mark marks[] = {
        {"Центр пункта полигонометрии, тип 143", "грунтовый", 4, "п. 4.2", "Железобетонный пилон с маркой"},
        {"Грунтовый репер, тип 160", "грунтовый", 1, "п. 3.7", "Закладывается ниже глубины промерзания"},
        {"Стенной репер", "стенной", 1, "п. 3.12", nullptr},
        {"Центр пункта ГГС, тип 1", "грунтовый", 2, "п. 5.1", "Бетонный монолит с якорем"},
        {"Стенная марка", "стенной", 3, "п. 2.9", nullptr},
    };
    // The drawings are dealt out in turn: with five marks and four drawings, the fifth mark has i
    // = 4 and 4 % 4 = 0, so it shares the first drawing.
    for (int i = 0; i < int(std::size(marks)); ++i) {
        const Mark &m = marks[i];
        k.marks << insert(
            db, QStringLiteral("Марки"),
            {{QStringLiteral("Имя"), QString::fromUtf8(m.name)},
             {QStringLiteral("Тип"), QString::fromUtf8(m.type)},
             {QStringLiteral("Нормативы"), k.regulations[m.reg]},
             {QStringLiteral("Пункт"), QString::fromUtf8(m.clause)},
             {QStringLiteral("Примечание"), m.note ? QVariant(QString::fromUtf8(m.note)) : none()},
             {QStringLiteral("Файл"), drawings[i % drawings.size()]}});
    }

    const char *signs[] = {"Простая пирамида",     "Сигнал простой",       "Сигнал сложный",
                           "Опознавательный знак", "Металлический штатив", "Без наружного знака"};
    // Links and clauses are derived from the index. For i = 5 the regulation is 5 % 5 = 0, the
    // first one, and the clause reads 2 + 5 % 3 = 4 and 1 + 5 = 6, so "п. 4.6". k.marks holds just
    // real rows here, since its placeholder is added at the end.
    for (int i = 0; i < int(std::size(signs)); ++i)
        k.signTypes << insert(
            db, QStringLiteral("Типы знаков"),
            {{QStringLiteral("Наименование"), QString::fromUtf8(signs[i])},
             {QStringLiteral("Нормативы"), k.regulations[i % k.regulations.size()]},
             {QStringLiteral("Пункт"), QStringLiteral("п. %1.%2").arg(2 + i % 3).arg(1 + i)},
             {QStringLiteral("Марка"), k.marks[i % k.marks.size()]},
             {QStringLiteral("Примечание"), none()}});

    const char *villages[] = {"Сосновка",      "Березовка",  "Ивановка",   "Заречье",
                              "Каменка",       "Никольское", "Петровка",   "Михайловка",
                              "Александровка", "Озерки",     "Покровское", "Васильевка"};
    for (const char *v : villages)
        k.settlements << insert(db, QStringLiteral("Поселения"),
                                {{QStringLiteral("Название"), QString::fromUtf8(v)}});

    struct Bank {
        const char *name, *bik, *corr, *inn, *index, *city, *address, *dirSurname, *dirName, *phone;
    };
    const Bank banks[] = {
        {"Сбербанк России, отделение № 8593", "044525225", "30101810400000000225", "7707083893", "390000",
         "Рязань", "ул. Почтовая, д. 64", "Кудрявцев", "Сергей Петрович", "(4912) 21-56-00"},
        {"Россельхозбанк, региональный филиал", "044525111", "30101810200000000111", "7725114488", "390023",
         "Рязань", "ул. Есенина, д. 9", "Гаврилова", "Анна Ильинична", "(4912) 25-11-40"},
        {"Прио-Внешторгбанк", "046126708", "30101810500000000708", "6227000292", "390023", "Рязань",
         "ул. Есенина, д. 82/26", "Шевцов", "Олег Юрьевич", "(4912) 24-08-10"},
    };
    for (const Bank &b : banks)
        k.banks << insert(db, QStringLiteral("Банки"),
                          {{QStringLiteral("Наименование"), QString::fromUtf8(b.name)},
                           {QStringLiteral("БИК"), QString::fromUtf8(b.bik)},
                           {QStringLiteral("Корсчет"), QString::fromUtf8(b.corr)},
                           {QStringLiteral("ИНН"), QString::fromUtf8(b.inn)},
                           {QStringLiteral("Индекс"), QString::fromUtf8(b.index)},
                           {QStringLiteral("Город"), QString::fromUtf8(b.city)},
                           {QStringLiteral("Адрес"), QString::fromUtf8(b.address)},
                           {QStringLiteral("Директор Фамилия"), QString::fromUtf8(b.dirSurname)},
                           {QStringLiteral("Директор И О"), QString::fromUtf8(b.dirName)},
                           {QStringLiteral("Телефон 1"), QString::fromUtf8(b.phone)}});

    struct Firm {
        const char *shortName, *fullName, *form, *licence, *surname, *name, *patronymic, *phone, *street;
    };
    const Firm firms[] = {
        {"Геодезия-Сервис", "Общество с ограниченной ответственностью «Геодезия-Сервис»", "ООО", "ГКН-0123",
         "Морозов", "Виктор", "Алексеевич", "(4912) 44-12-30", "ул. Ленина, д. 12"},
        {"Земпроект", "Открытое акционерное общество «Земпроект»", "ОАО", "ГКН-0456", "Лебедева", "Наталья",
         "Игоревна", "(4912) 27-90-05", "ул. Гагарина, д. 3"},
        {"Топоплан", "Закрытое акционерное общество «Топоплан»", "ЗАО", "ГКН-0789", "Соколов", "Дмитрий",
         "Олегович", "(4912) 33-41-77", "пр. Победы, д. 40"},
        {"Кадастровый центр", "Государственное унитарное предприятие «Кадастровый центр»", "ГУП", "ГКН-1011",
         "Волков", "Андрей", "Николаевич", "(4912) 28-00-19", "ул. Свободы, д. 7"},
    };
    // The varying fields come from the index. For i = 1 the licence runs from 1999-04-11 to
    // 2009-04-11, the postal index is 390011 and the tax number ends in 10137. With four firms and
    // three banks, the last firm returns to the first bank.
    for (int i = 0; i < int(std::size(firms)); ++i) {
        const Firm &f = firms[i];
        // Type 1 keeps these rows apart from the owner's row, which the update after the loop
        // selects by type 0.
        k.firms << insert(db, QStringLiteral("Организации"),
                          {{QStringLiteral("Тип"), 1},
                           {QStringLiteral("Краткое наименование"), QString::fromUtf8(f.shortName)},
                           {QStringLiteral("Полное наименование"), QString::fromUtf8(f.fullName)},
                           {QStringLiteral("Форма"), QString::fromUtf8(f.form)},
                           {QStringLiteral("Банк"), k.banks[i % k.banks.size()]},
                           {QStringLiteral("Лицензия"), QString::fromUtf8(f.licence)},
                           {QStringLiteral("Дата выдачи"), d(1998 + i, 3 + i, 10 + i)},
                           {QStringLiteral("срок"), d(2008 + i, 3 + i, 10 + i)},
                           {QStringLiteral("Руководитель Должность"), QStringLiteral("Директор")},
                           {QStringLiteral("Фамилия"), QString::fromUtf8(f.surname)},
                           {QStringLiteral("Имя"), QString::fromUtf8(f.name)},
                           {QStringLiteral("Отчество"), QString::fromUtf8(f.patronymic)},
                           {QStringLiteral("Телефон"), QString::fromUtf8(f.phone)},
                           {QStringLiteral("Государство"), QStringLiteral("Россия")},
                           {QStringLiteral("Регион"), QStringLiteral("Рязанская область")},
                           {QStringLiteral("Индекс"), QStringLiteral("3900%1").arg(10 + i)},
                           {QStringLiteral("Поселение"), QStringLiteral("Рязань")},
                           {QStringLiteral("Улица"), QString::fromUtf8(f.street)},
                           {QStringLiteral("ИНН"), QStringLiteral("62290%1").arg(10000 + 137 * i)}});
    }
    // The owner's requisites, so that its window has something to show.
    db.exec(QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ?, %4 = ?, %5 = ?, %6 = ? WHERE %7 = 0")
                .arg(db.quote(QStringLiteral("Организации")), db.quote(QStringLiteral("Полное наименование")),
                     db.quote(QStringLiteral("Форма")), db.quote(QStringLiteral("Телефон")),
                     db.quote(QStringLiteral("Поселение")), db.quote(QStringLiteral("Банк")),
                     db.quote(QStringLiteral("Тип"))),
            {QStringLiteral("Областной центр геодезии и картографии"), QStringLiteral("ГУ"),
             QStringLiteral("(4912) 20-30-40"), QStringLiteral("Рязань"), k.banks[0]});

    // firm is a position in firms, resolved through k.firms while that list still has no
    // placeholder.
    struct Report {
        const char *name, *number, *file;
        int firm;
        QDate issued;
    };
    const Report reports[] = {
        {"Отчет о создании полигонометрии 4 класса", "17-п", "Дело 3/1", 0, d(1987, 11, 2)},
        {"Отчет о нивелировании IV класса", "112", "Дело 5/4", 1, d(1993, 4, 19)},
        {"Отчет о восстановлении пунктов ГГС", "45-в", "Дело 8/2", 2, d(2001, 8, 30)},
        {"Отчет о сгущении съемочной сети", "201", "Дело 11/7", 3, d(2009, 2, 12)},
        {"Технический отчет о топографической съемке", "318-т", "Дело 14/3", 0, d(2015, 10, 5)},
    };
    for (const Report &r : reports)
        k.reports << insert(db, QStringLiteral("Отчет"),
                            {{QStringLiteral("Имя"), QString::fromUtf8(r.name)},
                             {QStringLiteral("Организация"), k.firms[r.firm]},
                             {QStringLiteral("Номер"), QString::fromUtf8(r.number)},
                             {QStringLiteral("Выпущен"), r.issued},
                             {QStringLiteral("Дело"), QString::fromUtf8(r.file)}});

    // The birth date is plain text in day.month.year form and is stored as such, unlike the QDate
    // values used in the other tables.
    struct Person {
        const char *surname, *name, *patronymic;
        bool male;
        const char *born, *street;
    };
    const Person persons[] = {
        {"Смирнов", "Андрей", "Викторович", true, "12.03.1961", "ул. Циолковского"},
        {"Петров", "Иван", "Сергеевич", true, "05.07.1972", "ул. Некрасова"},
        {"Сидорова", "Елена", "Николаевна", false, "23.01.1980", "ул. Пушкина"},
        {"Иванов", "Павел", "Андреевич", true, "30.09.1955", "ул. Полевая"},
        {"Кузнецова", "Ольга", "Петровна", false, "14.11.1986", "ул. Садовая"},
    };
    // House and flat numbers are spread by the index: i = 2 gives house 3 + 14 = 17 and flat 11 +
    // 26 = 37.
    for (int i = 0; i < int(std::size(persons)); ++i) {
        const Person &p = persons[i];
        k.persons << insert(db, QStringLiteral("Граждане"),
                            {{QStringLiteral("Фамилия"), QString::fromUtf8(p.surname)},
                             {QStringLiteral("Имя"), QString::fromUtf8(p.name)},
                             {QStringLiteral("Отчество"), QString::fromUtf8(p.patronymic)},
                             {QStringLiteral("Пол"), p.male},
                             {QStringLiteral("Национальность"), QStringLiteral("русский")},
                             {QStringLiteral("Гражданство"), QStringLiteral("Российская Федерация")},
                             {QStringLiteral("Рожден"), QString::fromUtf8(p.born)},
                             {QStringLiteral("Государство рождения"), QStringLiteral("СССР")},
                             {QStringLiteral("Государство"), QStringLiteral("Россия")},
                             {QStringLiteral("Регион"), QStringLiteral("Рязанская область")},
                             {QStringLiteral("Поселение"), QStringLiteral("Рязань")},
                             {QStringLiteral("Тип улицы"), QStringLiteral("улица")},
                             {QStringLiteral("Улица"), QString::fromUtf8(p.street)},
                             {QStringLiteral("Дом"), QString::number(3 + 7 * i)},
                             {QStringLiteral("Квартира"), QString::number(11 + 13 * i)}});
    }

    // The existing administrator is linked to the first demo person and opens the list of users,
    // so points can name it as their operator too.
    const qint64 admin = adminKey(db);
    db.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                .arg(db.quote(QStringLiteral("Пользователи")), db.quote(QStringLiteral("Гражданин")),
                     db.quote(QStringLiteral("Код"))),
            {k.persons[0], admin});
    k.users << admin;
    // person is a position in persons. It starts at 1 here because person 0 already belongs to the
    // administrator.
    struct User {
        const char *name, *clearance;
        int person;
        bool archived;
    };
    // Without passwords: a newcomer can try the other work place at once.
    const User users[] = {
        {"Петров", "ДСП", 1, false}, {"Сидорова", "С", 2, false}, {"Иванов", "Откр", 3, true}};
    for (const User &u : users) {
        const qint64 key = insert(db, QStringLiteral("Пользователи"),
                                  {{QStringLiteral("Имя"), QString::fromUtf8(u.name)},
                                   {QStringLiteral("Пароль"), QString()},
                                   {QStringLiteral("Допуск"), 2},
                                   {QStringLiteral("Секретность"), QString::fromUtf8(u.clearance)},
                                   {QStringLiteral("Гражданин"), k.persons[u.person]},
                                   {QStringLiteral("Архив"), u.archived},
                                   {QStringLiteral("Работает"), false},
                                   {QStringLiteral("Точка"), 0}});
        // An archived user gets a row but no place in the list, so no generated point names it as
        // its operator.
        if (!u.archived) k.users << key;
    }

    // A null secret leaves the column empty, whereas the angle is text with degree, minute and
    // second signs and not a number.
    struct System {
        const char *name;
        double x, y, z;
        const char *angle, *method, *secret;
    };
    const System systems[] = {
        {"СК-42", 0, 0, 0, "0°00'00\"", "проекция Гаусса-Крюгера", "С"},
        {"СК-63", 0, 0, 0, "0°00'00\"", "проекция Гаусса-Крюгера", "ДСП"},
        {"МСК-62 зона 1", 1300000, 5500000, 0, "-0°12'34\"", "ключи перехода от СК-63", nullptr},
        {"Местная система г. Сосновка", 6050000, 4350000, 120, "1°05'10\"", "сдвиг и поворот", "Откр"},
    };
    for (int i = 0; i < int(std::size(systems)); ++i) {
        const System &s = systems[i];
        k.systems << insert(
            db, QStringLiteral("Номенклатура"),
            {{QStringLiteral("Имя"), QString::fromUtf8(s.name)},
             {QStringLiteral("X"), s.x},
             {QStringLiteral("Y"), s.y},
             {QStringLiteral("Z"), s.z},
             {QStringLiteral("Угол"), QString::fromUtf8(s.angle)},
             {QStringLiteral("Способ"), QString::fromUtf8(s.method)},
             {QStringLiteral("Примечание"), none()},
             {QStringLiteral("Секрет"), s.secret ? QVariant(QString::fromUtf8(s.secret)) : none()},
             {QStringLiteral("Оператор"), admin},
             {QStringLiteral("Изменен"), d(2010 + i, 1 + i, 15)}});
    }

    // Some points stand on the placeholders, as points entered without choosing do.
    k.marks << placeholderOf(db, QStringLiteral("Марки"), QStringLiteral("Имя"));
    // The placeholders go in last because PointGenerator::pick takes the last key of a list as the
    // placeholder. Appending them earlier would also disturb the index arithmetic above, where
    // k.marks.size() and k.firms must cover real rows alone.
    k.signTypes << placeholderOf(db, QStringLiteral("Типы знаков"), QStringLiteral("Наименование"));
    k.settlements << placeholderOf(db, QStringLiteral("Поселения"), QStringLiteral("Название"));
    k.firms << placeholderOf(db, QStringLiteral("Организации"), QStringLiteral("Краткое наименование"));
    k.reports << placeholderOf(db, QStringLiteral("Отчет"), QStringLiteral("Имя"));
    k.systems << placeholderOf(db, QStringLiteral("Номенклатура"), QStringLiteral("Имя"));
    return k;
}

// ---- points ---------------------------------------------------------------------------------

// Days since 1970-01-01 to y-m-d (proleptic Gregorian).
void civil(qint64 z, int &y, unsigned &m, unsigned &d) {
    // Moves the origin from 1970-01-01 to 0000-03-01. With years starting in March, the leap day
    // is the last day of the year and needs no special case.
    z += 719468;
    // The Gregorian calendar repeats every 400 years, or 146097 days. Integer division truncates
    // towards zero, so negative values are shifted first to round down: -1 gives era -1 and not 0.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Year within the era, 0 to 399, after taking out the leap days. For day 0 of 1970, doe is
    // 135080 and (135080 - 92 + 3 - 0) / 365 = 369, which makes the March-based year 1969.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 yy = qint64(yoe) + era * 400;
    // Day within the March-based year, from 0. For the same example it is 135080 - (134685 + 92 -
    // 3) = 306.
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March as 0. Five months from March on have 153 days together, which the
    // formula spreads as 31 and 30. Day 306 gives 1532 / 153 = 10, and the next two lines turn
    // that into the 1st of January.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the following calendar
    // year: 1969 becomes 1970 in the example.
    y = int(yy + (m <= 2));
}

// The inverse of civil, used for the limits of the generated dates. Days before 1970 are negative:
// 1950-01-01 is -7305.
qint64 dayNumber(int y, int m, int d) {
    return QDate(1970, 1, 1).daysTo(QDate(y, m, d));
}

// A day number that stands for no date.
constexpr qint64 NoDay = std::numeric_limits<qint64>::min();

// One generated point, refilled for each row. secret and note point to string constants, so
// nothing is owned or freed. The name buffer counts bytes: Cyrillic letters take two each in
// UTF-8, and the longest village name with its prefix needs 25 and a terminator.
struct PointRow {
    char name[64];
    double x, y, z;
    int quarter;
    qint64 set, destroyed, changed; // days since 1970-01-01, negative before it
    qint64 type, mark, settlement, firm, report, system, op;
    const char *secret; // nullptr: empty
    const char *note;
    int sketch; // 0: none
    bool selected;
};

// Used for point names alone and separate from the settlement rows. A point's name and its
// settlement key are drawn independently, so they need not agree.
const char *const Villages[] = {"Сосновка", "Березовка",  "Ивановка",   "Заречье",
                                "Каменка",  "Никольское", "Петровка",   "Михайловка",
                                "Озерки",   "Покровское", "Васильевка", "Липовка"};
const char *const Notes[] = {"Центр сохранился", "Наружный знак утрачен",  "Восстановлен",
                             "Обследован",       "Требует восстановления", "Окопка обновлена"};

// Produces the points from one random stream. Each next continues where the last one stopped, so
// the same keys give the same rows whichever loader asks, and a smaller count gives the beginning
// of a larger one. Changing the number or order of draws changes all later points.
class PointGenerator {
  public:
    // Keeps a reference to the keys, so they must outlive the generator and stay unchanged while
    // it runs.
    explicit PointGenerator(const Keys &k, int sketches) : k_(k), sketches_(sketches) {}

    void next(PointRow &r) {
        // Shares of the four name forms: 55, 25, 12 and 8 per cent. Numbers are drawn freely, so
        // names may repeat.
        const int kind = pct();
        if (kind < 55)
            std::snprintf(r.name, sizeof r.name, "Пп %d", in(1, 9999));
        else if (kind < 80)
            std::snprintf(r.name, sizeof r.name, "Рп %d", in(1, 999));
        else if (kind < 92)
            std::snprintf(r.name, sizeof r.name, "Гп %s", Villages[in(0, int(std::size(Villages)) - 1)]);
        else
            std::snprintf(r.name, sizeof r.name, "ОМС %d", in(1, 500));
        // The coordinates are rounded to three decimals, so the stored values do not carry the
        // random tail of the division.
        r.x = std::round(real(6000000.0, 6100000.0) * 1000.0) / 1000.0;
        r.y = std::round(real(4300000.0, 4400000.0) * 1000.0) / 1000.0;
        r.z = std::round(real(100.0, 300.0) * 1000.0) / 1000.0;
        r.quarter = in(1, 999);
        r.set = in64(first_, lastSet_);
        // About 7 per cent get an end date, at least 365 days after setting. The latest setting
        // date is 2020-12-31, which leaves 2021-12-31 as the latest lower limit, still before
        // end_, so the range is never empty.
        r.destroyed = pct() < 7 ? in64(r.set + 365, end_) : NoDay;
        // A change is dated no earlier than the point itself nor than 1995. A point set in 1962
        // draws from 1995-01-01 on, one set in 2010 from its own date.
        r.changed = in64(std::max(r.set, modern_), end_);
        r.type = pick(k_.signTypes);
        r.mark = pick(k_.marks);
        r.settlement = pick(k_.settlements);
        r.firm = pick(k_.firms);
        r.report = pick(k_.reports);
        r.system = pick(k_.systems);
        // Drawn from the whole list without pick, because the list of users has no placeholder at
        // its end.
        r.op = k_.users[in(0, int(k_.users.size()) - 1)];
        const int s = pct();
        // The thresholds are cumulative: 68, 12, 8 and 4 per cent for the four levels, and the
        // remaining 8 per cent stay empty.
        r.secret = s < 68 ? "Откр" : s < 80 ? "ДСП" : s < 88 ? "С" : s < 92 ? "СС" : nullptr;
        r.note = pct() < 10 ? Notes[in(0, int(std::size(Notes)) - 1)] : nullptr;
        // The number is drawn only for the 30 per cent with a sketch; 0 means none, so file
        // numbers start at 1.
        r.sketch = pct() < 30 ? in(1, sketches_) : 0;
        r.selected = pct() < 3;
    }

  private:
    // Both limits are included and hi must not be below lo, or the divisor could become 0. The
    // plain remainder is used because the output of mt19937_64 is fixed by the standard, whereas
    // that of the standard distributions may differ between libraries.
    int in(int lo, int hi) { return int(lo + rnd_() % std::uint64_t(hi - lo + 1)); }
    qint64 in64(qint64 lo, qint64 hi) { return lo + qint64(rnd_() % std::uint64_t(hi - lo + 1)); }
    int pct() { return in(0, 99); }
    // The upper 53 bits, as many as a double holds exactly, are scaled by 2 to the power -53 into
    // a fraction from 0 up to but not including 1.
    double real(double lo, double hi) { return lo + (hi - lo) * double(rnd_() >> 11) * 0x1.0p-53; }
    // Most points refer to real rows; the last key of each list is the placeholder.
    qint64 pick(const QList<qint64> &keys) {
        // Five per cent take the placeholder; the rest draw from index 0 to size - 2, which leaves
        // out the last key. With 13 settlement keys that is 0 to 11. A list needs at least two
        // keys.
        return pct() < 5 ? keys.last() : keys[in(0, int(keys.size()) - 2)];
    }

    const Keys &k_;
    int sketches_;
    std::mt19937_64 rnd_{20240611};
    const qint64 first_ = dayNumber(1950, 1, 1), lastSet_ = dayNumber(2020, 12, 31),
                 modern_ = dayNumber(1995, 1, 1), end_ = dayNumber(2024, 6, 30);
};

// The column order is a contract: the parameter numbers in insertPointsSqlite, and the types and
// the cols indexes in insertPointsServer, follow it by position. A column added or moved here must
// be changed in all of them.
const QStringList PointColumns = {QStringLiteral("Имя"),
                                  QStringLiteral("X"),
                                  QStringLiteral("Y"),
                                  QStringLiteral("Z"),
                                  QStringLiteral("Квартал"),
                                  QStringLiteral("Установлен"),
                                  QStringLiteral("Ликвидирован"),
                                  QStringLiteral("Тип"),
                                  QStringLiteral("Марка"),
                                  QStringLiteral("Поселение"),
                                  QStringLiteral("Организация"),
                                  QStringLiteral("Отчет"),
                                  QStringLiteral("Номенклатура"),
                                  QStringLiteral("Оператор"),
                                  QStringLiteral("Изменен"),
                                  QStringLiteral("Секрет"),
                                  QStringLiteral("Примечание"),
                                  QStringLiteral("Кроки"),
                                  QStringLiteral("Выбрано")};

// The ending " VALUES " matters to the letter: insertPointsSqlite appends the row of question
// marks to it, and insertPointsServer replaces it with a SELECT.
QString insertHead(Database &db) {
    QStringList cols;
    for (const QString &c : PointColumns)
        cols << db.quote(c);
    return QStringLiteral("INSERT INTO %1 (%2) VALUES ")
        .arg(db.quote(QStringLiteral("Точки геодезические")), cols.join(QStringLiteral(", ")));
}

QString rowPlaceholders() {
    QStringList marks;
    for (int i = 0; i < PointColumns.size(); ++i)
        marks << QStringLiteral("?");
    return QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
}

QString sketchName(int i) {
    return QStringLiteral("кроки%1.bmp").arg(i);
}

// expected exists because a finished step reports SQLITE_DONE, while the other calls report
// SQLITE_OK.
void sqliteCheck(Database &db, int rc, int expected = SQLITE_OK) {
    if (rc != expected) throw db.sqliteError();
}

// One statement prepared once and stepped per row: the fastest way SQLite loads rows.
void insertPointsSqlite(Database &db, PointGenerator &gen, qint64 n,
                        const std::function<void(qint64, qint64)> &progress) {
    sqlite3 *h = db.sqliteHandle();
    const QByteArray sql = (insertHead(db) + rowPlaceholders()).toUtf8();
    // If preparing fails, SQLite leaves this null, so throwing before the try block leaks nothing.
    sqlite3_stmt *st = nullptr;
    sqliteCheck(db, sqlite3_prepare_v2(h, sql.constData(), int(sql.size()), &st, nullptr));
    // Indexed by sketch number, with slot 0 unused because 0 means none. The names are built once
    // and outlive the loop, so the statement can point at them. The size has to follow the number
    // of sketches in fill.
    std::array<std::string, 6> sketchNames;
    for (int i = 1; i <= 5; ++i)
        sketchNames[i] = sketchName(i).toStdString();
    // One buffer for each date: SQLITE_STATIC makes SQLite keep the pointer and read the text
    // during the step. With a shared buffer all three columns would get the date written last.
    char setText[32], destroyedText[32], changedText[32];
    auto dateText = [](char *buf, qint64 day) {
        int y;
        unsigned m, dd;
        civil(day, y, m, dd);
        std::snprintf(buf, 32, "%04d-%02u-%02u", y, m, dd);
    };
    PointRow r{};
    try {
        for (qint64 i = 0; i < n; ++i) {
            gen.next(r);
            dateText(setText, r.set);
            dateText(changedText, r.changed);
            // Parameters count from 1 here, in the order of PointColumns. Every row binds all 19,
            // since bindings survive a reset.
            sqlite3_bind_text(st, 1, r.name, -1, SQLITE_STATIC);
            sqlite3_bind_double(st, 2, r.x);
            sqlite3_bind_double(st, 3, r.y);
            sqlite3_bind_double(st, 4, r.z);
            sqlite3_bind_int(st, 5, r.quarter);
            sqlite3_bind_text(st, 6, setText, -1, SQLITE_STATIC);
            if (r.destroyed != NoDay) {
                dateText(destroyedText, r.destroyed);
                sqlite3_bind_text(st, 7, destroyedText, -1, SQLITE_STATIC);
            } else {
                // Needed even though nothing is to be stored: without it the end date of an
                // earlier row would still be bound.
                sqlite3_bind_null(st, 7);
            }
            sqlite3_bind_int64(st, 8, r.type);
            sqlite3_bind_int64(st, 9, r.mark);
            sqlite3_bind_int64(st, 10, r.settlement);
            sqlite3_bind_int64(st, 11, r.firm);
            sqlite3_bind_int64(st, 12, r.report);
            sqlite3_bind_int64(st, 13, r.system);
            sqlite3_bind_int64(st, 14, r.op);
            sqlite3_bind_text(st, 15, changedText, -1, SQLITE_STATIC);
            r.secret ? sqlite3_bind_text(st, 16, r.secret, -1, SQLITE_STATIC) : sqlite3_bind_null(st, 16);
            r.note ? sqlite3_bind_text(st, 17, r.note, -1, SQLITE_STATIC) : sqlite3_bind_null(st, 17);
            r.sketch ? sqlite3_bind_text(st, 18, sketchNames[r.sketch].c_str(), -1, SQLITE_STATIC)
                     : sqlite3_bind_null(st, 18);
            sqlite3_bind_int(st, 19, r.selected ? 1 : 0);
            sqliteCheck(db, sqlite3_step(st), SQLITE_DONE);
            // The statement must be reset before it can take new bindings; binding to one that has
            // been stepped and not reset is an error.
            sqlite3_reset(st);
            // Reports after each full 10000 rows, if a callback was given: for 25000 rows it is
            // called with 10000 and 20000.
            if (progress && (i + 1) % 10000 == 0) progress(i + 1, n);
        }
    } catch (...) {
        // The statement is released on the error path as well, because an open one would keep the
        // connection from closing.
        sqlite3_finalize(st);
        throw;
    }
    sqlite3_finalize(st);
}

// Server arrays in their text form: one parameter per column carries a whole batch of rows, so the
// server parses and plans one statement per batch instead of one per row.
class ArrayText {
  public:
    // Back to the opening brace alone, which is the state that comma recognises as an empty array.
    void clear() { s_.assign(1, '{'); }
    // A null pointer becomes a bare NULL; in quotes it would be the word itself. Other values are
    // always quoted, so commas, braces and spaces stay inside the element, and quotes and
    // backslashes get a backslash in front.
    void text(const char *v) {
        comma();
        if (!v) {
            s_ += "NULL";
            return;
        }
        s_ += '"';
        for (const char *p = v; *p; ++p) {
            if (*p == '"' || *p == '\\') s_ += '\\';
            s_ += *p;
        }
        s_ += '"';
    }
    // to_chars ignores the locale, so the decimal sign is always a point, and it writes the
    // shortest text that reads back as the same double.
    void number(double v) {
        comma();
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        s_.append(buf, r.ptr);
    }
    void number(qint64 v) {
        comma();
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        s_.append(buf, r.ptr);
    }
    // NoDay has to be caught before civil, which would turn it into a meaningless date.
    void day(qint64 d) {
        if (d == NoDay) {
            text(nullptr);
            return;
        }
        int y;
        unsigned m, dd;
        civil(d, y, m, dd);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, m, dd);
        text(buf);
    }
    void flag(bool b) {
        comma();
        s_ += b ? 't' : 'f';
    }
    // The closing brace goes on the returned copy, not on s_. The object therefore stays open, and
    // clear must run before the next batch.
    QString finish() const { return QString::fromUtf8(s_.data(), qsizetype(s_.size())) + QLatin1Char('}'); }

  private:
    // A length of 1 means just the opening brace, so the first element gets no comma: 7 and then 8
    // give {7,8}.
    void comma() {
        if (s_.size() > 1) s_ += ',';
    }
    std::string s_ = "{";
};

// Sends 19 parameters per statement however many rows a batch has. unnest walks the arrays side by
// side and builds row i from the i-th element of each, so every column must receive exactly one
// element per row, NULL included.
void insertPointsServer(Database &db, PointGenerator &gen, qint64 n,
                        const std::function<void(qint64, qint64)> &progress) {
    constexpr int Batch = 10000;
    // Element types in the order of PointColumns. They become casts such as ?::float8[], which
    // tell the server how to read the array text.
    static const char *const types[] = {"varchar",   "float8",    "float8",  "float8", "int4",
                                        "timestamp", "timestamp", "int4",    "int4",   "int4",
                                        "int4",      "int4",      "int4",    "int4",   "timestamp",
                                        "varchar",   "text",      "varchar", "bool"};
    static_assert(std::size(types) == 19);
    QStringList unnest;
    for (const char *t : types)
        unnest << QStringLiteral("?::%1[]").arg(QLatin1String(t));
    QSqlQuery q(db.qt());
    // Swapping the VALUES part turns the common head into INSERT ... SELECT * FROM unnest(...).
    // The statement is prepared once and executed again for each batch.
    if (!q.prepare(
            insertHead(db).replace(QStringLiteral(" VALUES "), QStringLiteral(" SELECT * FROM unnest(")) +
            unnest.join(QStringLiteral(", ")) + QLatin1Char(')')))
        throw db.translate(q.lastError());
    std::array<ArrayText, std::size(types)> cols;
    // The position is the sketch number, and the texts must equal what sketchName returns, since
    // fill names the files with it. Slot 0 is a filler that is never read.
    const std::string sketchText[] = {"",           "кроки1.bmp", "кроки2.bmp",
                                      "кроки3.bmp", "кроки4.bmp", "кроки5.bmp"};
    PointRow r{};
    for (qint64 done = 0; done < n;) {
        // The last batch takes what is left: 25000 rows go as 10000, 10000 and 5000. With n = 0
        // the loop does not run.
        const int rows = int(std::min<qint64>(Batch, n - done));
        for (ArrayText &c : cols)
            c.clear();
        for (int i = 0; i < rows; ++i) {
            gen.next(r);
            cols[0].text(r.name);
            cols[1].number(r.x);
            cols[2].number(r.y);
            cols[3].number(r.z);
            // The cast picks the integer overload; a plain int would be ambiguous between qint64
            // and double.
            cols[4].number(qint64(r.quarter));
            cols[5].day(r.set);
            cols[6].day(r.destroyed);
            cols[7].number(r.type);
            cols[8].number(r.mark);
            cols[9].number(r.settlement);
            cols[10].number(r.firm);
            cols[11].number(r.report);
            cols[12].number(r.system);
            cols[13].number(r.op);
            cols[14].day(r.changed);
            cols[15].text(r.secret);
            cols[16].text(r.note);
            cols[17].text(r.sketch ? sketchText[r.sketch].c_str() : nullptr);
            cols[18].flag(r.selected);
        }
        // Binding positions count from 0 in Qt, unlike the SQLite calls above.
        for (int c = 0; c < int(cols.size()); ++c)
            q.bindValue(c, cols[c].finish());
        if (!q.exec()) throw db.translate(q.lastError());
        done += rows;
        if (progress) progress(done, n);
    }
}

} // namespace

// Writes an uncompressed 24-bit BMP and returns false if the size is not positive, the buffer does
// not match it, or the file cannot be opened or written completely.
bool writeBmp(const QString &path, int width, int height, const std::vector<std::uint8_t> &rgb) {
    if (width <= 0 || height <= 0 || rgb.size() != std::size_t(width) * height * 3) return false;
    // BMP rows are padded to a multiple of four bytes: 401 pixels take 1203 bytes and become 1204.
    // The widths used here, 400 and 300, give 1200 and 900 and need no padding.
    const int stride = (width * 3 + 3) & ~3;
    // The two headers take 14 + 40 = 54 bytes, so a 400 by 300 picture has 360000 bytes of pixels
    // and a file of 360054.
    const std::uint32_t image = std::uint32_t(stride) * height, fileSize = 54 + image;
    QByteArray out;
    out.reserve(int(fileSize));
    // The format is little-endian. Writing byte by byte gives the same file whatever the byte
    // order of the machine.
    auto u16 = [&](std::uint32_t v) {
        out.append(char(v & 0xff));
        out.append(char((v >> 8) & 0xff));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    out.append("BM", 2);
    u32(fileSize);
    u32(0);
    // Offset of the pixels from the start of the file: there is no palette, so they follow the
    // headers directly.
    u32(54);
    u32(40); // BITMAPINFOHEADER
    u32(std::uint32_t(width));
    u32(std::uint32_t(height)); // positive: rows bottom-up
    // One colour plane, then 24 bits per pixel.
    u16(1);
    u16(24);
    u32(0); // no compression
    u32(image);
    u32(2835); // 72 dpi
    u32(2835);
    u32(0);
    u32(0);
    // The positive height in the header promises the bottom row first, while the buffer starts
    // with the top one, so the rows are walked backwards.
    for (int y = height - 1; y >= 0; --y) {
        const std::uint8_t *row = &rgb[std::size_t(y) * width * 3];
        for (int x = 0; x < width; ++x) {
            // BMP stores blue, green, red, the reverse of the buffer.
            out.append(char(row[x * 3 + 2]));
            out.append(char(row[x * 3 + 1]));
            out.append(char(row[x * 3 + 0]));
        }
        for (int p = width * 3; p < stride; ++p)
            out.append('\0');
    }
    QFile f(path);
    // The count is compared and the buffer flushed so that a failure such as a full disk shows in
    // the result.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(out) == out.size() && f.flush();
}

// Pictures come before the transaction, so a folder or file that cannot be written stops the work
// before any row is changed. The files then already written stay where they are.
NewDatabaseResult fill(Database &db, qint64 n, const QString &folder,
                       const std::function<void(qint64, qint64)> &progress, const QString &writeTo) {
    NewDatabaseResult res;
    res.picturesFolder = QDir(folder).absolutePath();
    res.picturesSetting = picturesFolderSetting(res.picturesFolder);
    // writeTo redirects only where the files are put; the setting stored in the database still
    // refers to folder. An empty writeTo means the two are the same.
    const QString into = writeTo.isEmpty() ? res.picturesFolder : QDir(writeTo).absolutePath();
    // mkpath also succeeds if the folder is already there.
    if (!QDir().mkpath(into))
        throw DbError(err::Other, QStringLiteral("Не удалось создать папку рисунков %1.").arg(into));

    // The loaders keep sketch names in arrays of fixed size for numbers 1 to 5, so raising
    // Sketches means extending those as well.
    constexpr int Sketches = 5, Drawings = 4;
    QStringList sketches, drawings;
    for (int i = 1; i <= Sketches; ++i) {
        sketches << sketchName(i);
        const Canvas c = sketch(unsigned(i));
        if (!writeBmp(into + QLatin1Char('/') + sketches.last(), c.width(), c.height(), c.pixels()))
            throw DbError(err::Other, QStringLiteral("Не удалось записать рисунок %1.")
                                          .arg(into + QLatin1Char('/') + sketches.last()));
    }
    for (int i = 1; i <= Drawings; ++i) {
        drawings << QStringLiteral("марка%1.bmp").arg(i);
        // Starting at 101 keeps these seeds apart from the sketches' 1 to 5.
        const Canvas c = markDrawing(unsigned(100 + i));
        if (!writeBmp(into + QLatin1Char('/') + drawings.last(), c.width(), c.height(), c.pixels()))
            throw DbError(err::Other, QStringLiteral("Не удалось записать рисунок %1.")
                                          .arg(into + QLatin1Char('/') + drawings.last()));
    }

    // Settings, directories and points share this transaction, which is committed after the last
    // point has been inserted.
    Transaction tx(db);
    db.exec(QStringLiteral("UPDATE %1 SET %2 = ?")
                .arg(db.quote(QStringLiteral("Настройка")), db.quote(QStringLiteral("Кроки"))),
            {res.picturesSetting});
    // The word processor of this system, looked for on PATH, where the row names none.
    db.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 IS NULL OR %2 = ''")
                .arg(db.quote(QStringLiteral("Настройка")), db.quote(QStringLiteral("Директория WinWord"))),
            {QStringLiteral("libreoffice")});
    const Keys keys = fillDirectories(db, drawings);
    // The generator refers to keys, which is declared before it and so outlives it. Passing
    // Sketches keeps the drawn numbers within the files written above.
    PointGenerator gen(keys, Sketches);
    if (db.engine() == Engine::SQLite)
        insertPointsSqlite(db, gen, n, progress);
    else
        insertPointsServer(db, gen, n, progress);
    tx.commit();
    res.points = n;
    return res;
}

} // namespace nortap::data::demo

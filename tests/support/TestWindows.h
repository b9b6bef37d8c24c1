#pragma once
// Record windows declared for the tests: the framework's cases that the first directories lack
// (the stored form, lookups, numbers, notes, a reference typed as a key).

#include "data/Schema.h"
#include "forms/RecordWindow.h"
#include "forms/WindowRegistry.h"

namespace nortap::test {

using namespace nortap::forms;

// Mark types as a stored-form window (registered under a name no window of the program has) with a lookup of
// the regulations and a note.
class frmTestMarks : public RecordWindowBase {
  public:
    explicit frmTestMarks(QWidget *p) : RecordWindowBase(p) {
        RecordWindowDecl s;
        s.caption = QStringLiteral("Типы марок (Справочник)");
        s.source = data::schema::markTypes();
        s.fields = {{0, QStringLiteral("Наименование:"), QStringLiteral("Марки.Имя"), 80},
                    {1, QStringLiteral("Тип:"), QStringLiteral("Тип"), 50},
                    FieldDecl::lookupOf(2, QStringLiteral("Норматив:"), QStringLiteral("Нормативы.Имя"),
                                        {QStringLiteral("DBCНормативы"), QStringLiteral("Нормативы"),
                                         QStringLiteral("DatНормативы"), QStringLiteral("Нормативы"),
                                         QStringLiteral("Имя")}),
                    {3, QStringLiteral("Пункт:"), QStringLiteral("Пункт"), 50},
                    {4, QStringLiteral("Примечание:"), QStringLiteral("Примечание"), 0, FieldKind::Memo}};
        s.addForm = AddForm::Stored;
        s.guardButtons = {QStringLiteral("cmdDelete"), QStringLiteral("cmdUpdate")};
        build(s);
    }
};

// Coordinate systems reduced to numbers: NumericFields "1,2,3" where 3 is a text column.
class frmTestNumbers : public RecordWindowBase {
  public:
    explicit frmTestNumbers(QWidget *p) : RecordWindowBase(p) {
        RecordWindowDecl s;
        s.caption = QStringLiteral("Числа");
        s.source = data::RecordSource::table(QStringLiteral("Номенклатура"));
        s.fields = {{0, QStringLiteral("Имя:"), QStringLiteral("Имя"), 50},
                    {1, QStringLiteral("X:"), QStringLiteral("X")},
                    {2, QStringLiteral("Y:"), QStringLiteral("Y")},
                    {3, QStringLiteral("Угол:"), QStringLiteral("Угол"), 50},
                    {4, QStringLiteral("H:"), QStringLiteral("Z")},
                    {5, QStringLiteral("Изменен:"), QStringLiteral("Изменен"), 0, FieldKind::Locked},
                    {6, QStringLiteral("Примечание:"), QStringLiteral("Примечание"), 0, FieldKind::Memo}};
        s.numericFields = QStringLiteral("1,2,3");
        build(s);
    }
};

// Sign types with the mark typed as a bare key: a wrong key makes the database refuse the row.
class frmTestSigns : public RecordWindowBase {
  public:
    explicit frmTestSigns(QWidget *p) : RecordWindowBase(p) {
        RecordWindowDecl s;
        s.caption = QStringLiteral("Знаки");
        s.source = data::RecordSource::table(QStringLiteral("Типы знаков"));
        s.fields = {{0, QStringLiteral("Наименование:"), QStringLiteral("Наименование"), 50},
                    {1, QStringLiteral("Марка:"), QStringLiteral("Марка")}};
        build(s);
    }
};

// The shared parts of the record windows that the directories so far lack: users on two tab pages,
// a label-cell button, two boxes on the one column Имя (the second shorter than the column), a
// box the window hides on that column, the person lookup over a joined source without a
// placeholder, the drop-down secrecy list, the stored form and the list return.
class frmTestPages : public RecordWindowBase {
  public:
    int pressed = 0;
    explicit frmTestPages(QWidget *p) : RecordWindowBase(p) {
        RecordWindowDecl s;
        s.caption = QStringLiteral("Страницы");
        s.source = data::schema::users(true);
        s.pages = {{QStringLiteral("Первая"), QStringLiteral("Имя и допуск")},
                   {QStringLiteral("Вторая"), QStringLiteral("Имя ещё раз, гражданин, класс")}};
        LookupDecl person{QStringLiteral("DBCГраждане"), QStringLiteral("Гражданин"),
                          QStringLiteral("DatГраждане"), QStringLiteral("Граждане"),
                          QStringLiteral("ФИО"),         false};
        person.source = data::schema::persons();
        s.fields = {
            FieldDecl(0, QStringLiteral("Имя:"), QStringLiteral("Имя"), 50)
                .onPage(0)
                .withButton(QStringLiteral("cmdКнопка"), QStringLiteral("Кнопка"),
                            QStringLiteral("Подсказка")),
            FieldDecl(1, QStringLiteral("Допуск:"), QStringLiteral("Допуск")).onPage(0),
            FieldDecl(2, QStringLiteral("Имя кратко:"), QStringLiteral("Имя"), 10).onPage(1),
            FieldDecl::lookupOf(3, QStringLiteral("Гражданин:"), QStringLiteral("ФИО"), person).onPage(1),
            FieldDecl::secrecy(QStringLiteral("Класс:"), QStringLiteral("Секретность"),
                               QStringLiteral("Combo1"), false)
                .onPage(1),
            FieldDecl(4, QStringLiteral("Скрытое:"), QStringLiteral("Имя"), 50).onPage(1),
        };
        s.addForm = AddForm::Stored;
        s.enterToNextField = true;
        s.listReturn = ListReturn::ToKept;
        build(s);
        txtFields(4)->hide();
        connect(button(QStringLiteral("cmdКнопка")), &QPushButton::clicked, this, [this] { ++pressed; });
    }
};

inline const QList<QPair<QString, WindowRegistry::Factory>> &testWindows() {
    static const QList<QPair<QString, WindowRegistry::Factory>> w = {
        {QStringLiteral("frmTestMarks"), [](QWidget *p) { return new frmTestMarks(p); }},
        {QStringLiteral("frmTestNumbers"), [](QWidget *p) { return new frmTestNumbers(p); }},
        {QStringLiteral("frmTestSigns"), [](QWidget *p) { return new frmTestSigns(p); }},
        {QStringLiteral("frmTestPages"), [](QWidget *p) { return new frmTestPages(p); }},
    };
    return w;
}

} // namespace nortap::test

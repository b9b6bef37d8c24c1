/*
 * Declares the organisations window as data: five tab pages, 55 numbered fields, the path of the
 * Enter key and the lists to refresh on closing, all handed to build(), which the base class runs.
 * The constructor takes the mode once into owner_; the same flag then picks the rows listed and
 * the Тип given to new rows. After that the overrides only adjust what the base does, chiefly by
 * locking the placeholder organisation against change. Field numbers tie the parts together, since
 * the declarations, the Enter order and the later txtFields() and text() calls all refer to them.
 */
#include "Organisations.h"

#include "data/Schema.h"
#include "forms/Placement.h"
#include "forms/WindowRegistry.h"
#include "forms/core/ProgramValues.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace nortap::directories {

namespace {

QString box(int i) {
    return QStringLiteral("txtFields(%1)").arg(i);
}

// Makes the nine address fields once for both address pages, numbering them from first onwards.
// The prefix goes before the column name only: with "Ю_" the row "Регион" reads the column
// "Ю_Регион", while the visible label stays "Регион:".
QList<forms::FieldDecl> address(int first, const QString &prefix, int page, const QString &spokenPrefix) {
    const struct {
        const char *label;
        const char *column;
        int size;
    } rows[] = {
        {"Государство:", "Государство", 50},
        {"Регион:", "Регион", 50},
        {"Район:", "Район", 50},
        {"Индекс:", "Индекс", 10},
        {"Поселение:", "Поселение", 15},
        {"Улица:", "Улица", 40},
        {"Дом:", "Дом", 50},
        {"Корпус:", "Корпус", 50},
        {"Квартира:", "Квартира", 50},
    };
    QList<forms::FieldDecl> r;
    int i = first;
    for (const auto &row : rows) {
        const QString label = QString::fromUtf8(row.label);
        // The spoken name drops the label's colon and its capital, so "Индекс:" on the legal
        // address page becomes "Юридический адрес, индекс". The chop takes off one character
        // whatever it is, so every label in the table must end in a colon.
        r << forms::FieldDecl(i++, label, prefix + QString::fromUtf8(row.column), row.size)
                 .onPage(page)
                 .named(spokenPrefix + label.chopped(1).toLower());
    }
    return r;
}

} // namespace

frmОрганизации::frmОрганизации(QWidget *parentWindow, QWidget *qtParent)
    : RecordWindowBase(parentWindow, qtParent), owner_(OwnerMode) {
    using F = forms::FieldDecl;
    forms::RecordWindowDecl s;
    s.caption = QStringLiteral("Организации");
    // The argument follows the same rule as the Тип stored by setNewRecordDefaults(), 0 for the
    // owner and 1 for the rest; the two must change together or new rows would drop out of this
    // list.
    s.source = data::schema::organisations(owner_ ? 0 : 1);
    s.pages = {{QStringLiteral("Лицензия"), QStringLiteral("Set Options for Group 1")},
               {QStringLiteral("Руководители"), QStringLiteral("Set Options for Group 2")},
               {QStringLiteral("Адрес юрид."), QStringLiteral("Set Options for Group 3")},
               {QStringLiteral("Адрес "), QString()},
               {QStringLiteral("Коды"), QStringLiteral("Set Options for Group 5")}};
    const QString nameOf = QStringLiteral("Имя Отчество:");
    s.fields = {
        {0, QStringLiteral("Краткое наименование:"), QStringLiteral("Краткое наименование"), 100},
        F(1, QStringLiteral("№ лицензии:"), QStringLiteral("Лицензия"), 50).onPage(0),
        F(2, QStringLiteral("Серия-цифры:"), QStringLiteral("Серия-цифры"), 50).onPage(0),
        F(3, QStringLiteral("Серия-буквы:"), QStringLiteral("Серия-буквы"), 50).onPage(0),
        F(4, QStringLiteral("Кто выдал:"), QStringLiteral("Кто выдал"), 50).onPage(0),
        F::date(5, QStringLiteral("Дата выдачи:"), QStringLiteral("Дата выдачи"),
                QStringLiteral("MaskEdBox1(0)"))
            .onPage(0),
        F::date(6, QStringLiteral("На срок до:"), QStringLiteral("срок"), QStringLiteral("MaskEdBox1(1)"))
            .onPage(0),
        F::lookupOf(7, QStringLiteral("Банк:"), QStringLiteral("Наименование"),
                    {QStringLiteral("DBCombo1"), QStringLiteral("Банк"), QStringLiteral("DatБанк"),
                     QStringLiteral("Банки"), QStringLiteral("Наименование")})
            .onPage(0),
        F(8, QStringLiteral("Форма:"), QStringLiteral("Форма"), 10).onPage(0),
        F(9, QStringLiteral("Полное наименование:"), QStringLiteral("Полное наименование"), 100).onPage(0),
        F(10, QStringLiteral("Английское наименование:"), QStringLiteral("Английское наименование"), 50)
            .onPage(0),

        F(11, QStringLiteral("Руководитель:"), QStringLiteral("Руководитель Должность"), 30)
            .onPage(1)
            .named(QStringLiteral("Руководитель, должность")),
        F(12, QStringLiteral("Фамилия:"), QStringLiteral("Фамилия"), 30)
            .onPage(1)
            .named(QStringLiteral("Руководитель, фамилия")),
        // The column is wider than the postal page's box on it once was: both take what it holds.
        F(13, QStringLiteral("телефон:"), QStringLiteral("Телефон"), 50)
            .onPage(1)
            .named(QStringLiteral("Руководитель, телефон")),
        F(14, nameOf, QStringLiteral("Имя"), 30).onPage(1).named(QStringLiteral("Руководитель, имя")),
        F(15, QString(), QStringLiteral("Отчество"), 30)
            .onPage(1)
            .beside()
            .named(QStringLiteral("Руководитель, отчество")),
        F(16, QStringLiteral("Заместитель:"), QStringLiteral("Заместитель Должность"), 30)
            .onPage(1)
            .named(QStringLiteral("Заместитель, должность")),
        F(17, QStringLiteral("Фамилия:"), QStringLiteral("Зам Фамилия"), 30)
            .onPage(1)
            .named(QStringLiteral("Заместитель, фамилия")),
        F(18, QStringLiteral("телефон:"), QStringLiteral("Зам Телефон"), 50)
            .onPage(1)
            .named(QStringLiteral("Заместитель, телефон")),
        F(19, nameOf, QStringLiteral("Зам Имя"), 30).onPage(1).named(QStringLiteral("Заместитель, имя")),
        F(20, QString(), QStringLiteral("Зам Отчество"), 30)
            .onPage(1)
            .beside()
            .named(QStringLiteral("Заместитель, отчество")),
        F(21, QStringLiteral("Бухгалтер:"), QStringLiteral("Бух Фамилия"), 30)
            .onPage(1)
            .named(QStringLiteral("Бухгалтер, фамилия")),
        F(22, QStringLiteral("телефон:"), QStringLiteral("Бух Телефон"), 50)
            .onPage(1)
            .named(QStringLiteral("Бухгалтер, телефон")),
        F(23, nameOf, QStringLiteral("Бух Имя"), 30).onPage(1).named(QStringLiteral("Бухгалтер, имя")),
        F(24, QString(), AccountantPatronymic, 30)
            .onPage(1)
            .beside()
            .named(QStringLiteral("Бухгалтер, отчество")),
    };
    // Nine rows a call give the numbers 25 to 33 here and 34 to 42 on the next page. Adding an
    // address row would shift these ranges into the fields that follow, so the start numbers, the
    // Enter order below and the fixed numbers from 43 on would all need changing.
    s.fields << address(25, QStringLiteral("Ю_"), 2, QStringLiteral("Юридический адрес, "));
    s.fields << address(34, QString(), 3, QStringLiteral("Почтовый адрес, "));
    s.fields
        << F(43, QStringLiteral("Телефон:"), QStringLiteral("Телефон-код"), 20)
               .onPage(3)
               .named(QStringLiteral("Телефон, код"))
        << F(44, QString(), QStringLiteral("Телефон"), 50).onPage(3).beside().named(QStringLiteral("Телефон"))
        << F(45, QStringLiteral("Факс:"), QStringLiteral("Факс"), 20).onPage(3)
        << F(46, QStringLiteral("E-mail:"), QStringLiteral("E-mail"), 30).onPage(3);
    const struct {
        const char *name;
        int size;
    } codes[] = {{"ИНН", 10},  {"ОКПО", 8},   {"ОКОНХ", 5}, {"КОПФ", 2},
                 {"СООГУ", 5}, {"СОАТО", 10}, {"КФС", 2},   {"ОКДП", 4}};
    // The eight codes take the numbers 47 to 54, which is why the Enter loop below ends at 54 and
    // sends that box to the save button. Each name serves as both label and column.
    int i = 47;
    for (const auto &c : codes)
        s.fields << F(i++, QString::fromUtf8(c.name), QString::fromUtf8(c.name), c.size).onPage(4);

    // Enter walks the page shown and stops at its last box; a box on a page not shown is never a
    // candidate, being disabled.
    for (int k = 0; k <= 54; ++k) {
        // These are the last boxes of the first four pages: 10, 24, 33 and 46. They get no
        // successor, because the next number belongs to another page.
        if (k == 10 || k == 24 || k == 33 || k == 46) continue;
        QStringList next;
        // Most boxes lead to the next number, as 11 does to 12. Boxes 4 and 6 differ because
        // fields 5 and 7 are entered through a date mask and a combo box, so the focus goes to
        // those controls instead.
        switch (k) {
        case 4:
            next = {QStringLiteral("MaskEdBox1(0)")};
            break;
        case 6:
            next = {QStringLiteral("DBCombo1")};
            break;
        case 54:
            next = {QStringLiteral("cmdUpdate")};
            break;
        default:
            next = {box(k + 1)};
        }
        s.enterOrder.insert(box(k), next);
    }
    s.enterOrder.insert(QStringLiteral("MaskEdBox1(0)"), {QStringLiteral("MaskEdBox1(1)")});
    // Two candidates are given for field 7, the combo box first and then its plain text box.
    s.enterOrder.insert(QStringLiteral("MaskEdBox1(1)"), {QStringLiteral("DBCombo1"), box(7)});
    s.enterOrder.insert(QStringLiteral("DBCombo1"), {box(8)});

    s.addForm = forms::AddForm::Stored;
    s.guardButtons = {QStringLiteral("cmdDelete"), QStringLiteral("cmdUpdate")};
    s.follow = {QStringLiteral("Организация"), {}, {QStringLiteral("frmНавигатор")}};
    s.refreshOnClose = {{QStringLiteral("frmНортап"), QStringLiteral("DatОрганизация")},
                        {QStringLiteral("frmОтчет"), QStringLiteral("DatОрганизация")}};
    // Everything in the declaration has to be filled in before this call; the lookup list renamed
    // on the next line is found by the name that field 7 gave it.
    build(s);
    if (auto *banks = lookupList(QStringLiteral("DatБанк"))) banks->setCaption(QStringLiteral("Банк"));
}

forms::layouts::Node frmОрганизации::layoutTree() {
    using namespace forms::layouts;
    // The short name above the pages; on each page its rows, at the top of the taller pages.
    auto page = [this](int k) {
        // The number picks both the page's container and the fields declared with onPage(k), so it
        // must keep to the order of s.pages. Called without a number below, fieldForm() supplies
        // the short name, the one field with no page.
        return Tab{control(QStringLiteral("picOptions(%1)").arg(k)), fieldForm(k).rowsAtTop()};
    };
    return Column{
        Row{
            Column{fieldForm(), Tabs{tbsOptions(), {page(0), page(1), page(2), page(3), page(4)}}.stretch(1)}
                .stretch(1),
            sideButtons(),
        }
            .stretch(1),
        bottomButtons(),
        Data1Bar(),
    };
}

void frmОрганизации::framed(QMdiSubWindow *frame) {
    frame->move(forms::LeftBesideNavigator(frame, 800), forms::TopAboveMiddle(frame));
}

void frmОрганизации::setNewRecordDefaults() {
    RecordWindowBase::setNewRecordDefaults();
    // Set either way: a row must belong to the list that made it, whatever the table's default.
    recordset()->setValue(QStringLiteral("Тип"), owner_ ? 0 : 1);
}

void frmОрганизации::UpdateControls() {
    EN_CL();
}

// The base class sets the buttons and boxes first, and the lines after it then narrow the result;
// in the other order the base call could undo them.
void frmОрганизации::EN_CL() {
    RecordWindowBase::UpdateControls();
    const bool editing = isEditing();
    // Deleting is possible only outside an edit and never on the placeholder row, which is
    // recognised by its short name in box 0. New records elsewhere may refer to that row.
    cmdDelete()->setEnabled(!editing && text(0) != data::schema::Placeholder);
    // Saving is only ever taken away here. For other rows the state chosen by the base class
    // stands.
    if (text(0) == data::schema::Placeholder) cmdUpdate()->setEnabled(false);
    // An older register has no column for the box: it stays, unusable, rather than lose entries.
    auto rs = recordset();
    // Box 24 is the one bound to this column. The test is repeated at each update, since the base
    // call above may have enabled the box again.
    if (rs && !rs->hasField(AccountantPatronymic)) txtFields(24)->setEnabled(false);
}

NORTAP_REGISTER_WINDOW("frmОрганизации", [](QWidget *p) { return new frmОрганизации(p); });

} // namespace nortap::directories

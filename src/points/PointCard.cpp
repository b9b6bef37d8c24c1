/*
 * Shows and edits one geodetic point in a card that stays in step with the navigator window. The
 * constructor makes the card's own controls, declares the numbered fields and builds them, but the
 * first points are counted and shown only on first activation, when CardReady is set. From then on
 * a move of the record set refreshes the display through Data1_Reposition(), which also computes
 * latitude, longitude and the second system from X and Y and masks them by the point's class.
 * Handlers clear StatusText, do their work and finish with ShowStatus(). While an edit is open the
 * navigator is locked, and forms::ListWindowMark tells the card that it is coming back from the
 * list.
 */
#include "PointCard.h"

#include "data/Log.h"

#include "data/Geodesy.h"
#include "data/Inspections.h"
#include "data/Schema.h"
#include "data/Secrecy.h"
#include "forms/DataGrid.h"
#include "forms/Notes.h"
#include "forms/SecrecyMask.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Failures.h"
#include "forms/core/Messages.h"
#include "forms/core/Pictures.h"
#include "forms/core/Placeholders.h"
#include "forms/core/Session.h"
#include "points/PictureViewer.h"
#include "points/PointHistory.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QSqlQuery>
#include <QStatusBar>

namespace nortap::points {

// The name must stay equal to CardName below, since find() looks the open card up under it.
NORTAP_REGISTER_WINDOW("frmНортап", [](QWidget *parent) { return new frmНортап(parent); });

namespace {
using forms::ApplySecrecyMask;
using forms::FieldDecl;
using forms::FieldKind;
using forms::isMasked;
using forms::LookupDecl;
using forms::setMasked;

// Serves as the registry key, as the window name in error texts and as the mark this card leaves
// in forms::ListWindowMark.
const QString CardName = QStringLiteral("frmНортап");
const QString PointsTable = QStringLiteral("Точки геодезические");
const QString CodeField = QStringLiteral("Код");

data::Condition byCode(qint64 code) {
    return data::Condition::compare(CodeField, data::Condition::Op::Eq, code);
}

using silent::Step;

// A step of the card's display or save: it runs even when the one before it failed.
template <class F> void step(Step s, F &&f) {
    silent::passOver(s, ::nortap::log::points(), std::forward<F>(f));
}
// What a user asked for: a failure is told.
template <class F> void reported(F &&f) {
    forms::reported(std::forward<F>(f));
}

// A missing set counts as an empty one, so callers need no null test of their own.
bool holdsRecords(const std::shared_ptr<data::RecordSet> &rs) {
    return rs && rs->totalCount() > 0;
}

// Control and column names here are Cyrillic literals held as UTF-8 bytes, so they have to be
// decoded as UTF-8 to match the names given through QStringLiteral.
QString u(const char *s) {
    return QString::fromUtf8(s);
}
} // namespace

// ---- the card ---------------------------------------------------------------------------------

frmНортап::frmНортап(QWidget *parentWindow) : forms::RecordWindowBase(parentWindow) {
    // The order of this constructor matters: layoutTree() uses the controls made here, so they
    // exist before build(s). The field boxes and directory buttons can be fetched only after
    // build(s), and masking and connecting follow once those pointers are set.
    auto ownButton = [this](const char *name, const QString &caption, const QString &tip) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(u(name));
        b->setToolTip(tip);
        return b;
    };
    // The card's own controls, placed by its layout tree: picture and note on the left.
    cmdКроки = ownButton("cmdКроки", QStringLiteral("Кроки"), QStringLiteral("Изменение файла рисунка"));
    Image1 = new forms::PicturePreview(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAccessibleName(QStringLiteral("Рисунок кроков"));
    Check1 = new QCheckBox(QStringLiteral("Просмотр"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setToolTip(QStringLiteral("Вкл./Выкл. возможности просмотра рисунков кроков"));
    // The handler is connected to clicked, which a call to setChecked() does not emit, so this
    // initial tick does not run Check1_Click().
    Check1->setChecked(true);
    Command4 = ownButton("Command4", QStringLiteral("1:1"),
                         QStringLiteral("Просмотр рисунка кроков (абриса) нортапа в масштабе 1:1"));
    CmdПримечание = ownButton("CmdПримечание", QStringLiteral("Примечание"),
                              QStringLiteral("Просмотр или редактирование примечаний"));
    lblОбследование = new QLabel(this);
    lblОбследование->setObjectName(QStringLiteral("lblОбследование"));
    lblОбследование->setAccessibleName(QStringLiteral("Последнее обследование"));
    lblОбследование->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    cmdОбследования = ownButton("cmdОбследования", QStringLiteral("Обследования"),
                                QStringLiteral("Обследования нортапа, последние первыми"));
    cmdРядом = ownButton("cmdРядом", QStringLiteral("Пункты рядом"),
                         QStringLiteral("Пункты в круге около нортапа, ближние первыми"));
    cmdИстория = ownButton("cmdИстория", QStringLiteral("История"), QStringLiteral("История изменений"));
    cmdИстория->setAccessibleName(QStringLiteral("История изменений"));
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setToolTip(
        QStringLiteral("Статус и системное имя специалиста, редактировавшего текущую запись"));
    StatusPanel1 = new QLabel(StatusBar1);
    StatusPanel1->setObjectName(QStringLiteral("Panel1"));
    StatusPanel2 = new QLabel(StatusBar1);
    StatusPanel2->setObjectName(QStringLiteral("Panel2"));
    StatusBar1->addWidget(new forms::LabelBox(StatusPanel1, StatusBar1), 1);
    StatusBar1->addWidget(new forms::LabelBox(StatusPanel2, StatusBar1), 1);
    // Makes a read-only result box together with its label. The label goes back through the
    // pointer argument because the layout and the second system's captions need it later, while
    // the box is the return value.
    auto geographic = [this](const char *name, const QString &caption, QLabel **label) {
        *label = new QLabel(caption, this);
        auto *b = new QLineEdit(this);
        b->setObjectName(u(name));
        b->setAccessibleName(caption);
        b->setReadOnly(true);
        // Tab passes these boxes by, as nothing can be typed there, yet a click still lets the
        // user select and copy the value.
        b->setFocusPolicy(Qt::ClickFocus);
        // Sized by a full-length negative angle with four decimals of a second plus 12 pixels to
        // spare, so a computed value is not cut off.
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("-000°00′00.0000″")) + 12);
        (*label)->setBuddy(b);
        QPalette p = b->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Button)); // never editable
        b->setPalette(p);
        return b;
    };
    txtB = geographic("txtB", QStringLiteral("B:"), &lblB);
    txtL = geographic("txtL", QStringLiteral("L:"), &lblL);
    lblВтораяСистема = new QLabel(this);
    lblВтораяСистема->setObjectName(QStringLiteral("lblВтораяСистема"));
    txtX2 = geographic("txtX2", QStringLiteral("X:"), &lblX2_);
    txtY2 = geographic("txtY2", QStringLiteral("Y:"), &lblY2_);
    for (QWidget *w :
         {static_cast<QWidget *>(lblВтораяСистема), static_cast<QWidget *>(lblX2_),
          static_cast<QWidget *>(txtX2), static_cast<QWidget *>(lblY2_), static_cast<QWidget *>(txtY2)})
        w->setVisible(false); // until a second system is picked
    // The captions "X:" and "Y:" are also those of the point's own boxes, so the accessible names
    // that geographic() took from them are replaced by ones that tell the two pairs apart.
    txtX2->setAccessibleName(QStringLiteral("X во второй системе"));
    txtY2->setAccessibleName(QStringLiteral("Y во второй системе"));
    txtB->setToolTip(QStringLiteral("Геодезическая широта в системе координат точки"));
    txtL->setToolTip(QStringLiteral("Геодезическая долгота в системе координат точки"));

    forms::RecordWindowDecl s;
    s.caption = QStringLiteral("Карточка нортапа ''");
    s.source = data::schema::pointCard();
    s.addForm = forms::AddForm::Stored;
    // X, Y, H and the quarter, by field number. Form_Activate() assigns the same list to
    // forms::NumericFields, so both must change together.
    s.numericFields = QStringLiteral("1,2,3,12");
    // A name box with the directory's button in front of it, in the label's place.
    auto lookup = [](int i, const char *name, const char *combo, const char *column, const char *list,
                     const char *table, const char *listField) {
        // The caption stays empty because each of these fields gets a button through withButton(),
        // which stands where the label would be.
        return FieldDecl::lookupOf(i, QString(), u(name),
                                   LookupDecl{u(combo), u(column), u(list), u(table), u(listField), true});
    };
    // The first argument of a field is its number, and the rest of the card relies on it: 0 is the
    // name, 1 to 3 are the coordinates, 4 and 5 the dates, 6 to 11 the directory names, 12 the
    // quarter, 13 the note and 14 the picture file. Renumbering a field means changing box(),
    // text() and txtFields() calls, the Enter order and the numeric list as well.
    s.fields = {
        FieldDecl(0, QStringLiteral("Наименование:"), QStringLiteral("Точки геодезические.Имя"), 50)
            .labelled(1),
        FieldDecl(1, QStringLiteral("X:"), QStringLiteral("X")).labelled(6),
        FieldDecl(2, QStringLiteral("Y:"), QStringLiteral("Y")).labelled(7),
        FieldDecl(3, QStringLiteral("H:"), QStringLiteral("Z")).labelled(8),
        FieldDecl::date(4, QStringLiteral("Установлен:"), QStringLiteral("Установлен"),
                        QStringLiteral("MaskEdBox1(0)"))
            .labelled(9),
        FieldDecl::date(5, QStringLiteral("Уничтожен:"), QStringLiteral("Ликвидирован"),
                        QStringLiteral("MaskEdBox1(1)"))
            .labelled(10),
        lookup(6, "Наименование", "DBCТипыЗнаков", "Тип", "DatТипыЗнаков", "Типы знаков", "Наименование")
            .withButton(QStringLiteral("CmdТип"), QStringLiteral("Тип"),
                        QStringLiteral("Просмотр/редактирование типов нортапов")),
        lookup(7, "Название", "DBCПоселение", "Поселение", "DatПоселения", "Поселения", "Название")
            .withButton(QStringLiteral("CmdПоселение"), QStringLiteral("Поселение"),
                        QStringLiteral("Просмотр/редактирование поселения, к которому приписан нортап ")),
        lookup(8, "Марки.Имя", "DBCМарка", "Марка", "DatМарки", "Марки", "Имя")
            .withButton(QStringLiteral("cmdМарка"), QStringLiteral("Марка"),
                        QStringLiteral("Просмотр/редактирование типа центра (марки) нортапа")),
        lookup(9, "Отчет.Имя", "DBCОтчет", "Отчет", "DatОтчет", "Отчет", "Имя")
            .withButton(QStringLiteral("cmdОтчет"), QStringLiteral("Отчет"),
                        QStringLiteral("Просмотр/редактирование выходных данных отчета об "
                                       "установке/восстановлении нортапа")),
        lookup(10, "Краткое наименование", "DBCОрганизация", "Организация", "DatОрганизация", "Организации",
               "Краткое наименование")
            .withButton(QStringLiteral("cmdОрганизация"), QStringLiteral("Организация"),
                        QStringLiteral("Просмотр/редактирование данных об геофирме, установившей нортап")),
        lookup(11, "Номенклатура.Имя", "DBCНоменклатура", "Номенклатура", "DatНоменклатура", "Номенклатура",
               "Имя")
            .withButton(QStringLiteral("cmdНоменклатура"), QStringLiteral("Номенклатура"),
                        QStringLiteral("Просмотр/редактирование системы координат, в которой исчислены "
                                       "координаты и высота нортапа")),
        FieldDecl(12, QString(), QStringLiteral("Квартал"))
            .withButton(QStringLiteral("CmdКвартал"), QStringLiteral("Квартал"),
                        QStringLiteral("Кадастровый квартал, к которому приписан нортап")),
        FieldDecl::secrecy(QStringLiteral("Доступ"), QStringLiteral("Секрет"), QStringLiteral("Combo1"), true)
            .labelNamed(QStringLiteral("Label2")),
        FieldDecl(13, QString(), QStringLiteral("Примечание"), 0, FieldKind::Memo)
            .named(QStringLiteral("Примечание"))
            .placedApart(),
        FieldDecl(14, QString(), QStringLiteral("Кроки"), 50).named(QStringLiteral("Кроки")).placedApart(),
    };
    // Records where Enter leads from one control. The value is a list because a step can have two
    // targets: after the second date come both the combo box of field 6 and its plain text box.
    auto order = [&](const char *from, std::initializer_list<const char *> to) {
        QStringList l;
        for (const char *t : to)
            l << u(t);
        s.enterOrder.insert(u(from), l);
    };
    order("txtFields(0)", {"txtFields(1)"});
    order("txtFields(1)", {"txtFields(2)"});
    order("txtFields(2)", {"txtFields(3)"});
    order("txtFields(3)", {"MaskEdBox1(0)"});
    order("MaskEdBox1(0)", {"MaskEdBox1(1)"});
    order("MaskEdBox1(1)", {"DBCТипыЗнаков", "txtFields(6)"});
    order("DBCТипыЗнаков", {"DBCПоселение"});
    order("DBCПоселение", {"DBCМарка"});
    order("DBCМарка", {"DBCОтчет"});
    order("DBCОтчет", {"DBCОрганизация"});
    order("DBCОрганизация", {"DBCНоменклатура"});
    order("DBCНоменклатура", {"txtFields(12)"});
    // The plain boxes form a second chain beside the combo boxes: 4 leads to 5, and so on until 11
    // leads to 12. There it meets the combo chain, whose last member also leads to txtFields(12),
    // so both ways continue with the secrecy class.
    for (int i = 4; i <= 11; ++i)
        s.enterOrder.insert(QStringLiteral("txtFields(%1)").arg(i),
                            {QStringLiteral("txtFields(%1)").arg(i + 1)});
    order("txtFields(12)", {"Combo1"});
    order("Combo1", {"txtFields(13)"});
    order("txtFields(13)", {"txtFields(14)"});
    order("txtFields(14)", {"cmdUpdate"});
    // The fields, their buttons and the secrecy box are created from the declaration here. The
    // lookups by name below depend on it and must use the same spelling as the declaration.
    build(s);
    CmdТип = button(QStringLiteral("CmdТип"));
    CmdПоселение = button(QStringLiteral("CmdПоселение"));
    cmdМарка = button(QStringLiteral("cmdМарка"));
    cmdОтчет = button(QStringLiteral("cmdОтчет"));
    cmdОрганизация = button(QStringLiteral("cmdОрганизация"));
    cmdНоменклатура = button(QStringLiteral("cmdНоменклатура"));
    CmdКвартал = button(QStringLiteral("CmdКвартал"));
    Combo1 = secrecyCombo(QStringLiteral("Combo1"));
    Label2 = findChild<QLabel *>(QStringLiteral("Label2"));
    cmdUpdate()->setToolTip(QStringLiteral("Вкл./Выкл. режима редактирования данных"));
    cmdAdd()->setToolTip(QStringLiteral("Создать новую запись"));
    cmdDelete()->setToolTip(QStringLiteral("Удалить текущую запись"));
    cmdRefresh()->setToolTip(QStringLiteral("Перечитать данные заново непосредственно из базы"));
    cmdGrid()->setToolTip(QStringLiteral("Просмотр данных в форме таблицы"));
    // Until a record has been shown with its class checked, the boxes already hold the first
    // record's coordinates: all three are masked.
    for (int i : {1, 2, 3})
        setMasked(box(i), true);
    // These four are computed from X and Y, so left bare they would give away the position that
    // the masks above hide.
    for (QLineEdit *b : {txtB, txtL, txtX2, txtY2})
        setMasked(b, true);
    // Typed coordinates show their latitude and longitude at once.
    for (int i : {1, 2})
        connect(box(i), &QLineEdit::textChanged, this, [this] {
            // The signal also fires when a record is loaded into the boxes, not only on typing.
            // Until the first activation has set CardReady there is nothing to compute.
            if (CardReady) step(Step::CardDisplay, [this] { showGeographic(); });
        });

    connect(cmdКроки, &QPushButton::clicked, this, [this] { reported([this] { cmdКроки_Click(); }); });
    connect(Check1, &QCheckBox::clicked, this, [this] { reported([this] { Check1_Click(); }); });
    connect(cmdРядом, &QPushButton::clicked, this, [this] {
        if (QWidget *w = WindowRegistry::instance().open(QStringLiteral("frmПунктыРядом"))) {
            w->show();
            w->raise();
        }
    });
    connect(cmdОбследования, &QPushButton::clicked, this,
            [this] { reported([this] { cmdОбследования_Click(); }); });
    connect(cmdИстория, &QPushButton::clicked, this, [this] { reported([this] { cmdИстория_Click(); }); });
    connect(Command4, &QPushButton::clicked, this, [this] { reported([this] { Command4_Click(); }); });
    connect(CmdПримечание, &QPushButton::clicked, this,
            [this] { reported([this] { CmdПримечание_Click(); }); });
    connect(CmdТип, &QPushButton::clicked, this,
            [this] { openDirectory(QStringLiteral("frmТипыЗнаков"), QStringLiteral("Тип точки '")); });
    connect(CmdПоселение, &QPushButton::clicked, this, [this] {
        openDirectory(QStringLiteral("frmПоселение"), QStringLiteral("Поселение приписки точки '"));
    });
    connect(cmdМарка, &QPushButton::clicked, this,
            [this] { openDirectory(QStringLiteral("frmМарки"), QStringLiteral("Тип марки точки '")); });
    connect(cmdОтчет, &QPushButton::clicked, this,
            [this] { openDirectory(QStringLiteral("frmОтчет"), QStringLiteral("Отчет с точкой '")); });
    connect(cmdОрганизация, &QPushButton::clicked, this, [this] {
        OwnerMode = false;
        openDirectory(QStringLiteral("frmОрганизации"), QStringLiteral("Фирма, установившая точку '"));
    });
    connect(cmdНоменклатура, &QPushButton::clicked, this, [this] {
        openDirectory(QStringLiteral("frmНоменклатура"),
                      QStringLiteral("Номенклатура системы координат точки '"));
    });
    Image1->onMouseDown = [this](Qt::MouseButton b, const QPoint &p) {
        reported([&] { Image1_MouseDown(b, p); });
    };
    {
        // The picture menu belongs to the registry and not to the card. Passing the card as the
        // context object makes Qt drop these connections when the card is destroyed, so a later
        // menu click cannot reach a dead card.
        const WindowRegistry &r = WindowRegistry::instance();
        if (QAction *a = r.menuItem(QStringLiteral("mnuФРисунок11")))
            connect(a, &QAction::triggered, this, [this] { reported([this] { mnuФРисунок11_Click(); }); });
        if (QAction *a = r.menuItem(QStringLiteral("mnuФРисунокЗам")))
            connect(a, &QAction::triggered, this, [this] { reported([this] { mnuФРисунокЗам_Click(); }); });
        if (QAction *a = r.menuItem(QStringLiteral("mnuФРисунокРед")))
            connect(a, &QAction::triggered, this, [this] { reported([this] { mnuФРисунокРед_Click(); }); });
    }
    // Comes last because it reads the name box and sets the status, both of which need the
    // finished controls.
    Form_Load();
}

forms::layouts::Node frmНортап::layoutTree() {
    using namespace forms::layouts;
    // The window as the operator knows it: picture and note on the left, the point's data on the
    // right, the directory buttons in front of the names they open.
    txtFields(14)->setMinimumWidth(0); // a file name, as wide as the picture column
    // The result boxes are added to existing rows of the field form. find() is dereferenced at
    // once, so fields 1 and 2 must keep their rows under these names.
    Form data = fieldForm();
    // B beside X, L beside Y: the same point on the ellipsoid.
    data.find(QStringLiteral("txtFields(1)"))->add(lblB).add(Node(txtB).stretch(1));
    data.find(QStringLiteral("txtFields(2)"))->add(lblL).add(Node(txtL).stretch(1));
    // The second system below the rest of the data, hidden until one is picked.
    data.add(FormRow{lblВтораяСистема, Row{lblX2_, Node(txtX2).stretch(1), lblY2_, Node(txtY2).stretch(1)}});
    return Column{
        Row{
            Column{Row{cmdКроки, Node(txtFields(14)).stretch(1)}, Image1, Row{Check1, Command4},
                   CmdПримечание, Node(txtFields(13)).stretch(1)},
            Column{data}.stretch(1),
            sideButtons(),
        }
            .stretch(1),
        Row{cmdAdd(), cmdDelete(), cmdRefresh(), cmdGrid(), cmdОбследования, cmdРядом, cmdИстория,
            CmdОтказ()},
        Data1Bar(),
        lblОбследование,
        StatusBar1,
    };
}

frmНортап::~frmНортап() {
    // Does nothing when no override cursor is set, so it needs no check whether an operation was
    // cut short.
    QApplication::restoreOverrideCursor();
    forms::MousePointer(false);
    // The navigator may move freely again.
    if (frmНавигатор *n = frmНавигатор::find()) {
        // UpdateControls() disables the navigator during an edit. A card closed in the middle of
        // one would otherwise leave it locked.
        n->Data1()->setEnabled(true);
        // Closed with its list still open: the list has nobody to return to, so the navigator
        // gets its whole list back now, and a card opened later does not take this one's return.
        if (forms::ListWindowMark == QLatin1String("frmDataGrid")) {
            // Goes through step() because an exception that leaves a destructor ends the program.
            // The mark is cleared afterwards whether or not the reload worked.
            step(Step::ListReturn, [&] { n->refr_data(SavedCode()); });
            forms::ListWindowMark.clear();
        }
    }
}

// Gives null when no card is open, as the cast of a null pointer is null too.
frmНортап *frmНортап::find() {
    return dynamic_cast<frmНортап *>(WindowRegistry::instance().find(CardName));
}

frmНавигатор *frmНортап::navigator() const {
    return frmНавигатор::find();
}

// Gives null for a number outside the declared fields and for a field whose control is not a
// QLineEdit.
QLineEdit *frmНортап::box(int i) const {
    return i >= 0 && i < fieldCount() ? dynamic_cast<QLineEdit *>(txtFields(i)) : nullptr;
}

// Takes the code from the first column of the card's source, so that column must remain the code.
// Zero means that there is no current point, and callers such as ShowLastInspection() test for it.
qint64 frmНортап::currentCode() const {
    auto rs = recordset();
    return rs && rs->hasCurrent() ? rs->value(0).toLongLong() : 0;
}

// Only prepares the text. It becomes visible when the calling handler reaches its ShowStatus(),
// which is why handlers clear StatusText at their start and not at their end.
void frmНортап::reportError(const data::DbError &e, const QString &procedure) {
    StatusText = ErrorStatus(e.number(), procedure, CardName);
}

// ---- load, activation, display ----------------------------------------------------------------

void frmНортап::Form_Load() {
    // Leaves the card loaded but not ready: positioning and counting wait for Form_Activate(),
    // which does them once while CardReady is false.
    StatusText.clear();
    NewPointPending = false;
    try {
        // The card takes its starting point from the navigator, so one is opened if there is none
        // yet.
        if (!navigator()) frmНавигатор::open();
        setWindowTitle(QStringLiteral("Карточка нортапа '") + text(0) + QStringLiteral("'"));
        if (data::Database *db = data::Database::current()) LoadPictureFolder(*db);
    } catch (const data::DbError &e) {
        reportError(e, QStringLiteral("Form_Load"));
    }
    CardReady = false;
    ShowStatus();
}

void frmНортап::framed(QMdiSubWindow *frame) {
    // Docked to the right of the navigator, tops level.
    frmНавигатор *n = navigator();
    QMdiSubWindow *nf = n ? WindowRegistry::frameOf(n) : nullptr;
    // QRect::right() is the last column inside the frame, hence the added one. A navigator frame
    // at x = 0 with a width of 400 has right() = 399, and the card starts at 400, touching it
    // without overlap.
    if (nf) frame->move(nf->geometry().right() + 1, nf->geometry().top());
}

void frmНортап::Form_Activate() {
    // The first activation reads the set and goes to the navigator's point. Later ones skip that
    // part and only pick up changed definitions and a return from the list.
    StatusText.clear();
    // The variable is shared outside this window, so the card puts its own numbers back whenever
    // it becomes active.
    forms::NumericFields = QStringLiteral("1,2,3,12");
    try {
        // Back from the systems' directory, say: a definition added there counts from now on.
        step(Step::Activation, [this] { loadDefinitions(); });
        frmНавигатор *n = navigator();
        if (!CardReady) {
            // The window's making has just opened the source: counting it again would read as much.
            if (!recordset()) Data1()->refresh();
            // Read to its end first, so that the counter counts every point of the card.
            if (auto rs = recordset(); holdsRecords(rs)) {
                rs->moveLast();
                rs->moveFirst();
            }
            // Must be set before the point is looked up, because Data1_Reposition() shows only the
            // title while it is false.
            CardReady = true;
            auto rs = recordset();
            if (!holdsRecords(rs)) {
                // With no points there is no record to show, so the counter, the mode and the
                // buttons are brought up to date here directly.
                step(Step::Activation, [&] { forms::ShowCounter(*Data1()); }); // "Запись: 0 из 0"
                forms::ApplyMode(*this);
                UpdateControls();
                ShowStatus();
                return;
            }
            const qint64 code = n ? n->CurrentCode() : 0;
            // Without a navigator the code is 0. If no point has the code sought, the display is
            // started by hand below, so the card does not stay blank.
            rs->findFirst(byCode(code));
            if (rs->noMatch()) Data1_Reposition(); // the first point, shown in full
        }
        // The mark was left by cmdGrid_Click(). A choice accepted in the list replaces the saved
        // code with the navigator's current one; otherwise the code saved before the list opened
        // is still there and the navigator goes back to it.
        if (forms::ListWindowMark == QLatin1String("frmDataGrid") && holdsRecords(recordset()) && n) {
            if (forms::ListAccepted) setSavedCode(n->CurrentCode());
            // The list edits points on the navigator's set: the card reads them again, or it would
            // show, and its next save would compare against, what they held before.
            recordset()->invalidateCache();
            n->refr_data(SavedCode());
        }
    } catch (const data::DbError &e) {
        reportError(e, QStringLiteral("Form_Activate"));
    }
    // Replaces the list's mark, so the return from the list is handled once and not again at the
    // next activation.
    forms::ListWindowMark = CardName;
    ShowStatus();
}

void frmНортап::Data1_Reposition() {
    // The title follows the record even before the card is ready; the rest waits for CardReady.
    setWindowTitle(QStringLiteral("Карточка нортапа '") + text(0) + QStringLiteral("'"));
    forms::MousePointer(false);
    if (!CardReady) return;
    auto rs = recordset();
    // Each part is a step of its own so that one failure, say in the operator's name, does not
    // keep the coordinates from being masked. The order counts: values are computed before they
    // are masked, and UpdateControls() comes last because it reads the mask on X and the NoPicture
    // flag set by RefreshPreview().
    step(Step::CardDisplay, [&] { forms::ShowCounter(*Data1()); });
    step(Step::CardDisplay, [&] {
        StatusPanel1->setText(QStringLiteral("Оператор: ") +
                              rs->value(QStringLiteral("Пользователи.Имя")).toString());
    });
    step(Step::CardDisplay, [&] {
        const QVariant changed = rs->value(QStringLiteral("Изменен"));
        StatusPanel2->setText(QStringLiteral("Изменен: ") + forms::displayText(changed));
    });
    step(Step::CardDisplay, [&] { showGeographic(); });
    step(Step::CardDisplay, [&] {
        // Masks the computed boxes along with X, Y and H, so a new box that shows anything derived
        // from the coordinates belongs in this list too.
        ApplySecrecyMask(rs->database(), {box(1), box(2), box(3), txtB, txtL, txtX2, txtY2},
                         rs->value(QStringLiteral("Секрет")));
    });
    step(Step::CardDisplay, [&] { forms::ApplyMode(*this); });
    step(Step::CardDisplay, [&] { RefreshPreview(); });
    step(Step::CardDisplay, [&] { ShowLastInspection(); });
    step(Step::CardDisplay, [&] { UpdateControls(); });
}

void frmНортап::ShowLastInspection() {
    // Shows the last inspection of the current point, or an empty line when there is no point.
    auto rs = recordset();
    const qint64 code = currentCode();
    if (!rs || !code) {
        lblОбследование->clear();
        return;
    }
    data::Database &db = rs->database();
    // Whether the database has inspections is asked once and remembered with the address of that
    // database. Moving from point to point costs no further question, and another database is
    // asked anew.
    if (inspectionsAskedOf_ != &db) {
        inspections_ = data::hasInspections(db);
        inspectionsAskedOf_ = &db;
    }
    lblОбследование->setVisible(inspections_);
    cmdОбследования->setVisible(inspections_);
    if (!inspections_) return;
    lblОбследование->setText(data::lastInspectionText(data::lastInspection(db, code)));
}

void frmНортап::cmdИстория_Click() {
    // Without a current point there is nothing to list. The function handed to the window reloads
    // the card after a change there, but not during an edit, when a reload would replace entries
    // not yet saved.
    const qint64 code = currentCode();
    if (!code) return;
    auto *w =
        new PointHistory(recordset()->database(), code, box(0) ? box(0)->text() : QString(), this, [this] {
            // What the card shows, and what its next save compares against, is read anew.
            if (isEditing() || !recordset()) return;
            step(Step::ListReturn, [&] {
                recordset()->invalidateCache();
                if (frmНавигатор *n = navigator()) n->refr_data(currentCode());
            });
        });
    w->show();
    w->raise();
}

void frmНортап::cmdОбследования_Click() {
    if (QWidget *w = WindowRegistry::instance().open(QStringLiteral("frmОбследования"))) {
        w->show();
        w->raise();
    }
}

void frmНортап::UpdateControls() {
    // The general rules come first, and the lines below then override them for this card.
    step(Step::CardDisplay, [&] { forms::RecordWindowBase::UpdateControls(); });
    const bool editing = isEditing();
    // Moving the navigator would take the card to another point, so it stays locked until the edit
    // ends.
    if (frmНавигатор *n = navigator()) n->Data1()->setEnabled(!editing);
    CmdПримечание->setEnabled(true);
    cmdКроки->setEnabled(editing);
    Check1->setEnabled(!editing);
    // The plain date boxes are for reading only. During an edit they give way to the masked date
    // boxes declared with them.
    for (int i : {4, 5})
        if (fieldCount() > i && txtFields(i)) txtFields(i)->setVisible(!editing);
    cmdDelete()->setEnabled(!editing);
    // X stands for the whole record here: if its mask is on, the user may neither edit nor delete
    // the point.
    const bool masked = isMasked(box(1));
    cmdUpdate()->setEnabled(!masked);
    // Only ever narrows the state set above. In an edit Delete is already off and stays off, while
    // in browse mode it stays on only for an unmasked point.
    if (cmdDelete()->isEnabled()) cmdDelete()->setEnabled(!masked);
    Command4->setEnabled(!NoPicture);
}

void frmНортап::loadDefinitions() {
    // Emptied first, so the early returns below leave no definitions of another database behind,
    // and showGeographic() then shows blanks.
    definitions_.clear();
    // The user may have picked another second system in the settings meanwhile.
    second_ = CardSecondSystem();
    const data::geodesy::SystemInfo si =
        second_.isEmpty() ? data::geodesy::SystemInfo{} : data::geodesy::DescribeSystem(second_);
    // A second system that cannot be described is treated as none chosen: showGeographic() tests
    // second_ and skips the conversion.
    if (!si.ok) second_.clear();
    lblВтораяСистема->setText(si.ok ? si.name + QLatin1Char(':') : QString());
    lblВтораяСистема->setToolTip(QStringLiteral("Вторая система координат (выбирается в окне «Настройка»)"));
    // The same five widgets are hidden in the constructor; a widget added to the second system's
    // row belongs in both lists.
    for (QWidget *w :
         {static_cast<QWidget *>(lblВтораяСистема), static_cast<QWidget *>(lblX2_),
          static_cast<QWidget *>(txtX2), static_cast<QWidget *>(lblY2_), static_cast<QWidget *>(txtY2)})
        w->setVisible(si.ok);
    if (si.ok) {
        const bool angular = si.kind == data::geodesy::SystemKind::Geographic;
        lblX2_->setText(angular ? QStringLiteral("B:") : QStringLiteral("X:"));
        lblY2_->setText(angular ? QStringLiteral("L:") : QStringLiteral("Y:"));
    }
    auto rs = recordset();
    data::Database *current = rs ? &rs->database() : data::Database::current();
    if (!current) return;
    data::Database &db = *current;
    const QString systems = QStringLiteral("Номенклатура"), definition = QStringLiteral("Определение");
    // A register made before the definitions, opened by whoever may not add the column.
    if (db.columnsPresent(systems, {definition}) == 0) return;
    // Reads as SELECT Код, Определение FROM Номенклатура WHERE Определение IS NOT NULL, with each
    // name quoted by the database. The three-argument arg() fills all places in one pass, so a
    // percent sign in a name would not be taken for a placeholder.
    QSqlQuery q = db.exec(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %2 IS NOT NULL")
                              .arg(db.quote(CodeField), db.quote(definition), db.quote(systems)));
    while (q.next()) {
        const QString d = q.value(1).toString().trimmed();
        // Blank definitions are left out. A system without one and an unknown code then look alike
        // to showGeographic(), which gets an empty string for both.
        if (!d.isEmpty()) definitions_.insert(q.value(0).toLongLong(), d);
    }
}

void frmНортап::showGeographic() {
    // Works from the text in the X and Y boxes and not from the stored values, so the results
    // follow typing before a save. The strings start empty, and any condition that fails leaves
    // them so, which clears an outdated result.
    QString b, l;
    auto rs = recordset();
    const auto number = [](const QLineEdit *box, bool *ok) {
        QString t = box->text().trimmed();
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        t.remove(QLatin1Char(' '));
        return t.isEmpty() ? (*ok = false, 0.0) : t.toDouble(ok);
    };
    if (rs && rs->hasCurrent()) {
        // The point's own system is found through its stored code, so a system newly picked in the
        // form does not count until the record holds it.
        const QString definition = definitions_.value(rs->value(QStringLiteral("Номенклатура")).toLongLong());
        bool okX = false, okY = false;
        const double x = number(box(1), &okX), y = number(box(2), &okY);
        if (!definition.isEmpty() && okX && okY)
            if (const auto g = data::geodesy::ToGeographic(definition, {x, y})) {
                b = data::geodesy::FormatDms(g->lat);
                l = data::geodesy::FormatDms(g->lon);
            }
    }
    // Equal text is not set again, because setText() would drop a selection the user has just made
    // for copying.
    if (txtB->text() != b) txtB->setText(b);
    if (txtL->text() != l) txtL->setText(l);
    // In the second system: its plane, or its latitude and longitude.
    QString x2, y2;
    // Needs both a chosen second system and a definition of the point's own one. If no way between
    // the two is found, or the point cannot be converted, both boxes stay empty.
    if (!second_.isEmpty() && rs && rs->hasCurrent()) {
        const QString definition = definitions_.value(rs->value(QStringLiteral("Номенклатура")).toLongLong());
        bool okX = false, okY = false;
        const double x = number(box(1), &okX), y = number(box(2), &okY);
        if (!definition.isEmpty() && okX && okY)
            if (const auto way = data::geodesy::Transformation::find(definition, second_))
                if (const auto p = way->apply({x, y})) {
                    const bool angular =
                        data::geodesy::DescribeSystem(second_).kind == data::geodesy::SystemKind::Geographic;
                    // In a geographic system x holds the latitude and y the longitude, matching
                    // the captions set by loadDefinitions(). Plane values get three fixed
                    // decimals, so 1234.5 is shown as 1234.500.
                    x2 = angular ? data::geodesy::FormatDms(p->x) : QString::number(p->x, 'f', 3);
                    y2 = angular ? data::geodesy::FormatDms(p->y) : QString::number(p->y, 'f', 3);
                }
    }
    if (txtX2->text() != x2) txtX2->setText(x2);
    if (txtY2->text() != y2) txtY2->setText(y2);
}

void frmНортап::FollowNavigator(qint64 code) {
    // Brings the card to the point the navigator stands on; the display then follows from the move
    // of the record set.
    auto rs = recordset();
    // A move in the middle of an edit would replace the entries not yet stored.
    if (!holdsRecords(rs) || isEditing()) return;
    rs->findFirst(byCode(code));
}

// ---- record buttons ---------------------------------------------------------------------------

void frmНортап::cmdAdd_Click() {
    StatusText.clear();
    // Remembered until the save, since only cmdUpdate_Click() can tell the navigator about the new
    // point once it is stored.
    NewPointPending = true;
    reported([this] { forms::RecordWindowBase::cmdAdd_Click(); });
    if (isEditing()) {
        // Blanks both date masks, so the new point does not start with the dates of the one shown
        // before.
        for (const char *m : {"MaskEdBox1(0)", "MaskEdBox1(1)"})
            if (forms::MaskedDateBox *b = maskBox(u(m))) b->setMaskText(forms::EmptyDateMask);
    } else {
        NewPointPending = false; // declined, or nothing of it stored
    }
    ShowStatus();
}

void frmНортап::setNewRecordDefaults() {
    forms::RecordWindowBase::setNewRecordDefaults();
    // Stamps the signed-in user as the operator of the new point, on top of the general defaults.
    recordset()->setValue(QStringLiteral("Оператор"), session().userCode());
}

void frmНортап::newRecordFailed(const data::DbError &e) {
    reportError(e, QStringLiteral("cmdAdd_Click"));
}

void frmНортап::beforeSave() {
    auto rs = recordset();
    if (!rs) return;
    // The two steps are separate, so a failure in the general preparation does not lose the change
    // date, nor the other way round.
    step(Step::CardSave, [&] { forms::RecordWindowBase::beforeSave(); });
    // The change date goes into the same store as the typed fields and the dates.
    step(Step::CardSave, [&] {
        if (rs->hasCurrent()) {
            // The row has to be in edit state before a value can be set, and an empty set has no
            // row to stamp.
            rs->edit();
            rs->setValue(QStringLiteral("Изменен"), QDate::currentDate());
        }
    });
}

void frmНортап::saveRefused(const data::DbError &e) {
    bool suppress = false;
    // A refused save takes the same path as an error raised by the data control, so the user is
    // told of both in one way. The suppress flag is required by the signature and is not used
    // afterwards.
    Data1_Error(e.number(), e.text(), &suppress);
}

void frmНортап::cmdUpdate_Click() {
    StatusText.clear();
    // One button both starts and ends an edit. The fields are prepared for storing only when an
    // edit is already open, as on the first press there is nothing to save yet.
    if (isEditing()) beforeSave();
    bool ok = false;
    try {
        ok = forms::EditOrSave(*this);
    } catch (const data::DbError &e) {
        // A refused store is told by the data error; what else fails here leaves the mode as it is.
        NORTAP_PASSED_OVER(::nortap::log::points, CardSave, e);
        ok = false;
    }
    // The mode after the call tells what happened. Still editing with ok true means the edit has
    // just begun, so the name box gets the focus; still editing with ok false means the save
    // failed and the entries stay. Not editing means the record is stored and can be shown again.
    if (isEditing()) {
        // Just entered edit mode, or the store was refused and the entries wait to be corrected.
        UpdateControls();
        if (ok && txtFields(0)) txtFields(0)->setFocus();
        ShowStatus();
        return;
    }
    step(Step::CardSave, [&] { Data1_Reposition(); });
    cmdAdd()->setFocus();
    if (NewPointPending) {
        step(Step::CardSave, [&] {
            // Taken before the navigator is re-read, because its moves may take the card to
            // another point. The navigator is then put on the new point, which its list did not
            // hold before.
            const qint64 code = currentCode();
            if (frmНавигатор *n = navigator()) {
                n->Requery();
                n->MoveToCode(code);
            }
        });
        NewPointPending = false;
    }
    ShowStatus();
}

void frmНортап::cmdDelete_Click() {
    StatusText.clear();
    reported([&] { forms::DeleteRecord(*this); });
    // A separate block from the deletion, so the navigator re-reads its list even if the deletion
    // failed. It then stands on its last point; with no points left it is not moved.
    reported([&] {
        if (frmНавигатор *n = navigator()) {
            n->Requery();
            if (holdsRecords(n->recordset())) {
                n->MoveLast();
                UpdateControls();
            }
        }
    });
    ShowStatus();
}

void frmНортап::cmdRefresh_Click() {
    StatusText.clear();
    reported([&] {
        // The re-reading goes through the navigator. Going to the end reads the whole list, and
        // the user finishes on its first point, not on the one shown before.
        if (frmНавигатор *n = navigator()) {
            n->Requery();
            if (holdsRecords(n->recordset())) {
                n->MoveLast();
                n->MoveFirst();
            }
        }
    });
    ShowStatus();
}

void frmНортап::cmdGrid_Click() {
    StatusText.clear();
    try {
        frmНавигатор *n = navigator();
        if (!n) return;
        // Saved before the list is restricted, since the restriction may move the navigator off
        // this point. Form_Activate() and the destructor use the code to bring it back.
        setSavedCode(n->CurrentCode());
        // If the user's clearance gives no filter, the list opens unrestricted.
        if (auto filter =
                data::ListFilterFor(data::CurrentClearance(recordset()->database(), session().userCode())))
            n->Restrict(*filter);
        forms::frmDataGrid::open(this, *n->Data1(), windowTitle());
        // Set only after the list has opened. If opening throws, no mark is left and the next
        // activation does not act on a list that never appeared.
        forms::ListWindowMark = QStringLiteral("frmDataGrid");
    } catch (const data::DbError &e) {
        reportError(e, QStringLiteral("cmdGrid_Click"));
    }
    ShowStatus();
}

void frmНортап::CmdПримечание_Click() {
    StatusText.clear();
    // Number 13 is the memo field declared in the constructor.
    forms::FrmПримечание2::open(*this, 13);
    ShowStatus();
}

void frmНортап::openDirectory(const QString &window, const QString &captionPrefix) {
    StatusText.clear();
    if (QWidget *w = WindowRegistry::instance().open(window)) {
        // The prefix carries the opening quote and the closing one is added here: for a point
        // named 125 the marks window is titled "Тип марки точки '125'".
        w->setWindowTitle(captionPrefix + text(0) + QStringLiteral("'"));
        w->show();
        w->raise();
    }
    ShowStatus();
}

// ---- pictures ---------------------------------------------------------------------------------

void frmНортап::RefreshPreview() {
    if (!CardReady) return;
    // The flag is the inverse of what the preview reports. UpdateControls() and the picture's
    // context menu use it to switch off viewing and editing.
    NoPicture = !Image1->showFile(text(14), Check1->isChecked());
}

void frmНортап::Check1_Click() {
    StatusText.clear();
    RefreshPreview();
    UpdateControls();
    ShowStatus();
}

void frmНортап::cmdКроки_Click() {
    StatusText.clear();
    const QString chosen =
        dialogs().openFile(PictureChooserTitle, PictureFolder, PictureChooserFilter, text(14));
    // The file dialog may change the working folder of the process, so it is put back before
    // anything else, whether or not a file was chosen.
    ReturnToAppFolder();
    if (chosen.isEmpty()) {
        // Cancelling is no failure to report in a message box; it only leaves a note in the
        // status.
        StatusText = ErrorStatus(DialogCancelled, QStringLiteral("cmdКроки_Click"), CardName);
        ShowStatus();
        ReturnToAppFolder();
        return;
    }
    // Changes the box alone. The name reaches the database with the next save, and the button is
    // enabled only during an edit.
    forms::PutChosenFileName(textBox(14), chosen);
    RefreshPreview();
    ShowStatus();
}

void frmНортап::Image1_MouseDown(Qt::MouseButton button, const QPoint &global) {
    // The menu is shared through the registry, so its two items that need a picture are set afresh
    // each time before it opens. The point is expected in screen coordinates, as popup() takes
    // them.
    if (button != Qt::RightButton) return;
    const WindowRegistry &r = WindowRegistry::instance();
    QMenu *menu = r.menu(QStringLiteral("mnuФРисунок"));
    if (!menu) return;
    if (QAction *a = r.menuItem(QStringLiteral("mnuФРисунок11"))) a->setEnabled(!NoPicture);
    if (QAction *a = r.menuItem(QStringLiteral("mnuФРисунокРед"))) a->setEnabled(!NoPicture);
    menu->popup(global);
}

void frmНортап::Command4_Click() {
    StatusText.clear();
    // Passes the table, the field and the point's code instead of the text in the box, so the
    // viewer works from the stored row.
    frmРисунок::ShowFor(PointsTable, QStringLiteral("Кроки"), currentCode());
}

void frmНортап::mnuФРисунок11_Click() {
    Command4_Click();
}

void frmНортап::mnuФРисунокЗам_Click() {
    // The menu item stays clickable even when the Edit button is off, for instance for a masked
    // point, so that button's state is checked here.
    if (!cmdUpdate()->isEnabled()) return;
    // Already editing: a save first would leave the chosen name in a browse-mode box, never stored.
    if (!isEditing()) cmdUpdate_Click();
    // Checked again because starting the edit may have failed, and then no file is asked for.
    if (isEditing()) cmdКроки_Click();
}

void frmНортап::mnuФРисунокРед_Click() {
    // Works on the file named in the box and does nothing while no database is open.
    if (data::Database *db = data::Database::current()) EditPicture(*db, text(14));
}

} // namespace nortap::points

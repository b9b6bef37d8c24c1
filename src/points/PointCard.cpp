#include "PointCard.h"

#include "data/Schema.h"
#include "data/Secrecy.h"
#include "forms/DataGrid.h"
#include "forms/Notes.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Messages.h"
#include "forms/core/Pictures.h"
#include "forms/core/Placeholders.h"
#include "forms/core/Session.h"
#include "points/PictureViewer.h"
#include "points/SecrecyMask.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <QVBoxLayout>

namespace nortap::points {

NORTAP_REGISTER_WINDOW("frmНортап", [](QWidget *parent) { return new frmНортап(parent); });

namespace {
using forms::FieldDecl;
using forms::FieldKind;
using forms::LookupDecl;

const QString CardName = QStringLiteral("frmНортап");
const QString PointsTable = QStringLiteral("Точки геодезические");
const QString CodeField = QStringLiteral("Код");

data::Condition byCode(qint64 code) {
    return data::Condition::compare(CodeField, data::Condition::Op::Eq, code);
}

// Every step of a display runs even when the one before it failed.
template <class F> void step(F &&f) {
    try {
        f();
    } catch (const std::exception &) {
    }
}

bool holdsRecords(const std::shared_ptr<data::RecordSet> &rs) {
    return rs && rs->totalCount() > 0;
}

// The layout that directly holds a widget (or the cell it is laid into), searched from `l` down.
QLayout *holderOf(QLayout *l, QWidget *w) {
    if (!l) return nullptr;
    for (int i = 0; i < l->count(); ++i) {
        QLayoutItem *it = l->itemAt(i);
        if (it->widget() == w) return l;
        if (QLayout *inner = holderOf(it->layout(), w)) return inner;
    }
    return nullptr;
}

bool contains(QLayout *l, QWidget *w) {
    return holderOf(l, w) != nullptr;
}

void setBase(QWidget *w, QPalette::ColorRole role) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, QApplication::palette().color(role));
    w->setPalette(p);
}

// The lookups in the order their empty boxes take the placeholder row at saving.
struct Reference {
    const char *combo, *column, *table, *listField;
};
const Reference References[] = {
    {"DBCМарка", "Марка", "Марки", "Имя"},
    {"DBCНоменклатура", "Номенклатура", "Номенклатура", "Имя"},
    {"DBCОтчет", "Отчет", "Отчет", "Имя"},
    {"DBCОрганизация", "Организация", "Организации", "Краткое наименование"},
    {"DBCПоселение", "Поселение", "Поселения", "Название"},
    {"DBCТипыЗнаков", "Тип", "Типы знаков", "Наименование"},
};
QString u(const char *s) {
    return QString::fromUtf8(s);
}
} // namespace

// ---- small controls ---------------------------------------------------------------------------

SecrecyCombo::SecrecyCombo(const QString &field, QWidget *parent)
    : QComboBox(parent), forms::BoundControl(field) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    addItems(data::secrecyClasses());
}

void SecrecyCombo::showValue(const QVariant &v) {
    shown_ = v.isNull() ? QString() : v.toString();
    setCurrentIndex(findText(shown_, Qt::MatchExactly | Qt::MatchCaseSensitive));
    setEditText(shown_);
}

QVariant SecrecyCombo::editedValue() const {
    const QString t = currentText();
    return t.isEmpty() ? QVariant() : QVariant(t);
}

PreviewBox::PreviewBox(QWidget *parent) : QLabel(parent) {
    setFrameShape(QFrame::Box);
    setScaledContents(true);
    setMinimumSize(200, 160);
    setMaximumSize(200, 160);
}

void PreviewBox::setPicture(const QImage &img) {
    picture_ = img;
    setPixmap(QPixmap::fromImage(img));
}

void PreviewBox::clearPicture() {
    picture_ = QImage();
    clear();
}

void PreviewBox::mousePressEvent(QMouseEvent *e) {
    QLabel::mousePressEvent(e);
    if (onMouseDown) onMouseDown(e->button(), e->globalPosition().toPoint());
}

// ---- the card ---------------------------------------------------------------------------------

frmНортап::frmНортап(QWidget *parentWindow) : forms::RecordWindowBase(parentWindow) {
    auto button = [this](const char *name, const QString &caption, const QString &tip) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(u(name));
        b->setToolTip(tip);
        return b;
    };
    cmdКроки = button("cmdКроки", QStringLiteral("Кроки"), QStringLiteral("Изменение файла рисунка"));
    Image1 = new PreviewBox(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Check1 = new QCheckBox(QStringLiteral("Просмотр"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setToolTip(QStringLiteral("Вкл./Выкл. возможности просмотра рисунков кроков"));
    Check1->setChecked(true);
    Command4 = button("Command4", QStringLiteral("1:1"),
                      QStringLiteral("Просмотр рисунка кроков (абриса) нортапа в масштабе 1:1"));
    CmdПримечание = button("CmdПримечание", QStringLiteral("Примечание"),
                           QStringLiteral("Просмотр или редактирование примечаний"));
    CmdТип =
        button("CmdТип", QStringLiteral("Тип"), QStringLiteral("Просмотр/редактирование типов нортапов"));
    CmdПоселение = button("CmdПоселение", QStringLiteral("Поселение"),
                          QStringLiteral("Просмотр/редактирование поселения, к которому приписан нортап "));
    cmdМарка = button("cmdМарка", QStringLiteral("Марка"),
                      QStringLiteral("Просмотр/редактирование типа центра (марки) нортапа"));
    cmdОтчет = button(
        "cmdОтчет", QStringLiteral("Отчет"),
        QStringLiteral("Просмотр/редактирование выходных данных отчета об установке/восстановлении нортапа"));
    cmdОрганизация =
        button("cmdОрганизация", QStringLiteral("Организация"),
               QStringLiteral("Просмотр/редактирование данных об геофирме, установившей нортап"));
    cmdНоменклатура = button(
        "cmdНоменклатура", QStringLiteral("Номенклатура"),
        QStringLiteral(
            "Просмотр/редактирование системы координат, в которой исчислены координаты и высота нортапа"));
    CmdКвартал = button("CmdКвартал", QStringLiteral("Квартал"),
                        QStringLiteral("Кадастровый квартал, к которому приписан нортап"));
    Label2 = new QLabel(QStringLiteral("Доступ"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Combo1 = new SecrecyCombo(QStringLiteral("Секрет"), this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setToolTip(
        QStringLiteral("Статус и системное имя специалиста, редактировавшего текущую запись"));
    StatusPanel1 = new QLabel(StatusBar1);
    StatusPanel1->setObjectName(QStringLiteral("Panel1"));
    StatusPanel2 = new QLabel(StatusBar1);
    StatusPanel2->setObjectName(QStringLiteral("Panel2"));
    StatusBar1->addWidget(StatusPanel1, 1);
    StatusBar1->addWidget(StatusPanel2, 1);

    forms::RecordWindowDecl s;
    s.caption = QStringLiteral("Карточка нортапа ''");
    s.source = data::schema::pointCard();
    s.addForm = forms::AddForm::Stored;
    s.numericFields = QStringLiteral("1,2,3,12");
    auto lookup = [](int i, const char *name, const char *combo, const char *column, const char *list,
                     const char *table, const char *listField) {
        return FieldDecl::lookupOf(i, QString(), u(name),
                                   LookupDecl{u(combo), u(column), u(list), u(table), u(listField), true});
    };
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
        lookup(6, "Наименование", "DBCТипыЗнаков", "Тип", "DatТипыЗнаков", "Типы знаков", "Наименование"),
        lookup(7, "Название", "DBCПоселение", "Поселение", "DatПоселения", "Поселения", "Название"),
        lookup(8, "Марки.Имя", "DBCМарка", "Марка", "DatМарки", "Марки", "Имя"),
        lookup(9, "Отчет.Имя", "DBCОтчет", "Отчет", "DatОтчет", "Отчет", "Имя"),
        lookup(10, "Краткое наименование", "DBCОрганизация", "Организация", "DatОрганизация", "Организации",
               "Краткое наименование"),
        lookup(11, "Номенклатура.Имя", "DBCНоменклатура", "Номенклатура", "DatНоменклатура", "Номенклатура",
               "Имя"),
        FieldDecl(12, QString(), QStringLiteral("Квартал")),
        FieldDecl(13, QString(), QStringLiteral("Примечание"), 0, FieldKind::Memo),
        FieldDecl(14, QString(), QStringLiteral("Кроки"), 50),
    };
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
    for (int i = 4; i <= 11; ++i)
        s.enterOrder.insert(QStringLiteral("txtFields(%1)").arg(i),
                            {QStringLiteral("txtFields(%1)").arg(i + 1)});
    order("txtFields(12)", {"Combo1"});
    order("Combo1", {"txtFields(13)"});
    order("txtFields(13)", {"txtFields(14)"});
    order("txtFields(14)", {"cmdUpdate"});
    build(s);
    cmdUpdate->setToolTip(QStringLiteral("Вкл./Выкл. режима редактирования данных"));
    cmdAdd->setToolTip(QStringLiteral("Создать новую запись"));
    cmdDelete->setToolTip(QStringLiteral("Удалить текущую запись"));
    cmdRefresh->setToolTip(QStringLiteral("Перечитать данные заново непосредственно из базы"));
    cmdGrid->setToolTip(QStringLiteral("Просмотр данных в форме таблицы"));
    // The boxes without a label of their own are named after the button in front of them.
    const struct {
        int box;
        const char *combo, *name;
    } unlabelled[] = {{6, "DBCТипыЗнаков", "Тип"},
                      {7, "DBCПоселение", "Поселение"},
                      {8, "DBCМарка", "Марка"},
                      {9, "DBCОтчет", "Отчет"},
                      {10, "DBCОрганизация", "Организация"},
                      {11, "DBCНоменклатура", "Номенклатура"},
                      {12, nullptr, "Квартал"},
                      {13, nullptr, "Примечание"},
                      {14, nullptr, "Кроки"}};
    for (const auto &n : unlabelled) {
        if (txtFields[n.box]) txtFields[n.box]->setAccessibleName(u(n.name));
        if (n.combo)
            if (QWidget *c = control(u(n.combo))) c->setAccessibleName(u(n.name));
    }

    // The window as the operator knows it: picture and note on the left, the point's data on the
    // right, the directory buttons in front of the names they open.
    auto *mainLayout = qobject_cast<QVBoxLayout *>(layout());
    auto *top = mainLayout ? qobject_cast<QHBoxLayout *>(mainLayout->itemAt(0)->layout()) : nullptr;
    auto *grid = top ? qobject_cast<QGridLayout *>(top->itemAt(0)->layout()) : nullptr;
    if (grid) {
        for (int i : {13, 14})
            if (QLayout *l = holderOf(grid, txtFields[i])) l->removeWidget(txtFields[i]);
        auto rowOf = [&](int i) {
            QWidget *w = txtFields[i];
            QWidget *cell = w->parentWidget() != this ? w->parentWidget() : w;
            for (int r = 0; r < grid->rowCount(); ++r)
                if (QLayoutItem *it = grid->itemAtPosition(r, 1);
                    it && it->layout() && contains(it->layout(), cell))
                    return r;
            return -1;
        };
        const std::pair<int, QPushButton *> buttons[] = {
            {6, CmdТип},          {7, CmdПоселение},     {8, cmdМарка},   {9, cmdОтчет},
            {10, cmdОрганизация}, {11, cmdНоменклатура}, {12, CmdКвартал}};
        for (const auto &[i, b] : buttons)
            if (int r = rowOf(i); r >= 0) grid->addWidget(b, r, 0);
        const int last = grid->rowCount();
        grid->addWidget(Label2, last, 0);
        grid->addWidget(Combo1, last, 1);
        auto *left = new QVBoxLayout;
        auto *fileRow = new QHBoxLayout;
        fileRow->addWidget(cmdКроки);
        fileRow->addWidget(txtFields[14], 1);
        txtFields[14]->setMinimumWidth(0); // a file name, as wide as the picture column
        left->addLayout(fileRow);
        left->addWidget(Image1);
        auto *viewRow = new QHBoxLayout;
        viewRow->addWidget(Check1);
        viewRow->addWidget(Command4);
        left->addLayout(viewRow);
        left->addWidget(CmdПримечание);
        left->addWidget(txtFields[13], 1);
        top->insertLayout(0, left);
        mainLayout->addWidget(StatusBar1);
    }
    Label2->setBuddy(Combo1);
    Combo1->setAccessibleName(Label2->text());
    Image1->setAccessibleName(QStringLiteral("Рисунок кроков"));
    bindControl(Combo1);
    // Tab takes the secrecy class where Enter does: after the block, before the note.
    QWidget::setTabOrder(txtFields[12], Combo1);
    QWidget::setTabOrder(Combo1, txtFields[13]);
    Combo1->installEventFilter(this);
    if (Combo1->lineEdit()) Combo1->lineEdit()->installEventFilter(this);
    // Until a record has been shown with its class checked, the boxes already hold the first
    // record's coordinates: all three are masked.
    for (int i : {1, 2, 3})
        setMasked(box(i), true);

    connect(cmdКроки, &QPushButton::clicked, this, [this] { step([this] { cmdКроки_Click(); }); });
    connect(Check1, &QCheckBox::clicked, this, [this] { step([this] { Check1_Click(); }); });
    connect(Command4, &QPushButton::clicked, this, [this] { step([this] { Command4_Click(); }); });
    connect(CmdПримечание, &QPushButton::clicked, this, [this] { step([this] { CmdПримечание_Click(); }); });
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
        step([&] { Image1_MouseDown(b, p); });
    };
    {
        const WindowRegistry &r = WindowRegistry::instance();
        if (QAction *a = r.menuItem(QStringLiteral("mnuФРисунок11")))
            connect(a, &QAction::triggered, this, [this] { step([this] { mnuФРисунок11_Click(); }); });
        if (QAction *a = r.menuItem(QStringLiteral("mnuФРисунокЗам")))
            connect(a, &QAction::triggered, this, [this] { step([this] { mnuФРисунокЗам_Click(); }); });
        if (QAction *a = r.menuItem(QStringLiteral("mnuФРисунокРед")))
            connect(a, &QAction::triggered, this, [this] { step([this] { mnuФРисунокРед_Click(); }); });
    }
    Form_Load();
}

frmНортап::~frmНортап() {
    if (Data1) Data1->unbind(Combo1);
    QApplication::restoreOverrideCursor();
    forms::MousePointer(false);
    // The navigator may move freely again.
    if (frmНавигатор *n = frmНавигатор::find()) n->Data1->setEnabled(true);
}

frmНортап *frmНортап::find() {
    return dynamic_cast<frmНортап *>(WindowRegistry::instance().find(CardName));
}

frmНавигатор *frmНортап::navigator() const {
    return frmНавигатор::find();
}

QLineEdit *frmНортап::box(int i) const {
    return i >= 0 && i < txtFields.size() ? dynamic_cast<QLineEdit *>(txtFields[i]) : nullptr;
}

qint64 frmНортап::currentCode() const {
    auto rs = recordset();
    return rs && rs->hasCurrent() ? rs->value(0).toLongLong() : 0;
}

void frmНортап::reportError(const data::DbError &e, const QString &procedure) {
    StatusText = ErrorStatus(e.number(), procedure, CardName);
}

// ---- load, activation, display ----------------------------------------------------------------

void frmНортап::Form_Load() {
    StatusText.clear();
    NewPointPending = false;
    try {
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
    if (nf) frame->move(nf->geometry().right() + 1, nf->geometry().top());
}

void frmНортап::Form_Activate() {
    StatusText.clear();
    forms::NumericFields = QStringLiteral("1,2,3,12");
    try {
        frmНавигатор *n = navigator();
        if (!CardReady) {
            Data1->refresh();
            // Read to its end first, so that the counter counts every point of the card.
            if (auto rs = recordset(); holdsRecords(rs)) {
                rs->moveLast();
                rs->moveFirst();
            }
            CardReady = true;
            auto rs = recordset();
            if (!holdsRecords(rs)) {
                step([&] { forms::ShowCounter(*Data1); }); // "Запись: 0 из 0"
                forms::ApplyMode(*this);
                UpdateControls();
                ShowStatus();
                return;
            }
            const qint64 code = n ? n->CurrentCode() : 0;
            rs->findFirst(byCode(code));
            if (rs->noMatch()) Data1_Reposition(); // the first point, shown in full
        }
        if (forms::ListWindowMark == QLatin1String("frmDataGrid") && holdsRecords(recordset()) && n) {
            if (forms::ListAccepted) SavedCode = n->CurrentCode();
            // The list edits points on the navigator's set: the card reads them again, or it would
            // show, and its next save would compare against, what they held before.
            recordset()->invalidateCache();
            n->refr_data(SavedCode);
        }
    } catch (const data::DbError &e) {
        reportError(e, QStringLiteral("Form_Activate"));
    }
    forms::ListWindowMark = CardName;
    ShowStatus();
}

void frmНортап::Data1_Reposition() {
    setWindowTitle(QStringLiteral("Карточка нортапа '") + text(0) + QStringLiteral("'"));
    forms::MousePointer(false);
    if (!CardReady) return;
    auto rs = recordset();
    step([&] { forms::ShowCounter(*Data1); });
    step([&] {
        StatusPanel1->setText(QStringLiteral("Оператор: ") +
                              rs->value(QStringLiteral("Пользователи.Имя")).toString());
    });
    step([&] {
        const QVariant changed = rs->value(QStringLiteral("Изменен"));
        StatusPanel2->setText(QStringLiteral("Изменен: ") + forms::displayText(changed));
    });
    step([&] {
        ApplySecrecyMask(rs->database(), {box(1), box(2), box(3)}, rs->value(QStringLiteral("Секрет")));
    });
    step([&] { forms::ApplyMode(*this); });
    step([&] { RefreshPreview(); });
    step([&] { UpdateControls(); });
}

void frmНортап::UpdateControls() {
    step([&] { forms::RecordWindowBase::UpdateControls(); });
    const bool editing = isEditing();
    if (frmНавигатор *n = navigator()) n->Data1->setEnabled(!editing);
    CmdПримечание->setEnabled(true);
    cmdКроки->setEnabled(editing);
    Combo1->setEnabled(editing);
    setBase(Combo1, editing ? QPalette::ToolTipBase : QPalette::Base);
    Check1->setEnabled(!editing);
    for (int i : {4, 5})
        if (txtFields.size() > i && txtFields[i]) txtFields[i]->setVisible(!editing);
    cmdDelete->setEnabled(!editing);
    const bool masked = isMasked(box(1));
    cmdUpdate->setEnabled(!masked);
    if (cmdDelete->isEnabled()) cmdDelete->setEnabled(!masked);
    Command4->setEnabled(!NoPicture);
}

void frmНортап::FollowNavigator(qint64 code) {
    auto rs = recordset();
    // A move in the middle of an edit would replace the entries not yet stored.
    if (!holdsRecords(rs) || isEditing()) return;
    rs->findFirst(byCode(code));
}

// ---- record buttons ---------------------------------------------------------------------------

void frmНортап::cmdAdd_Click() {
    StatusText.clear();
    auto rs = recordset();
    try {
        if (!forms::NewRecord(*this)) {
            ShowStatus();
            return;
        }
        NewPointPending = true;
        data::Database &db = rs->database();
        for (const Reference &r : References)
            rs->setValue(u(r.column), int(forms::PlaceholderKey(db, u(r.table), u(r.listField), CodeField)));
        rs->setValue(QStringLiteral("Оператор"), session().CurrentUserCode.toLongLong());
        rs->update();
        rs->setBookmark(rs->lastModified());
        for (const char *m : {"MaskEdBox1(0)", "MaskEdBox1(1)"})
            if (forms::MaskedDateBox *b = maskBox(u(m))) b->setMaskText(forms::EmptyDateMask);
        UpdateControls();
        if (txtFields[0]) txtFields[0]->setFocus();
    } catch (const data::DbError &e) {
        // Nothing of the new point is stored; the card is back where it was.
        if (rs && rs->editMode() != data::RecordSet::EditMode::None) rs->cancelUpdate();
        NewPointPending = false;
        reportError(e, QStringLiteral("cmdAdd_Click"));
        if (isEditing()) {
            cmdUpdate->setText(browseCaption());
            step([&] { Data1->showCurrent(); });
            step([&] { forms::ApplyMode(*this); });
            step([&] { UpdateControls(); });
        }
    }
    ShowStatus();
}

void frmНортап::beforeSave() {
    auto rs = recordset();
    if (!rs) return;
    step([&] {
        for (const Reference &r : References) {
            forms::LookupCombo *c = lookupCombo(u(r.combo));
            if (!c) continue;
            const QString t = c->currentText();
            if (t.isEmpty() || t == QStringLiteral(" "))
                c->setBoundValue(
                    int(forms::PlaceholderKey(rs->database(), u(r.table), u(r.listField), CodeField)));
        }
    });
    // The change date goes into the same store as the typed fields and the dates.
    step([&] {
        if (rs->hasCurrent()) {
            rs->edit();
            rs->setValue(QStringLiteral("Изменен"), QDate::currentDate());
        }
    });
}

void frmНортап::saveRefused(const data::DbError &e) {
    bool suppress = false;
    Data1_Error(e.number(), e.text(), &suppress);
}

void frmНортап::cmdUpdate_Click() {
    StatusText.clear();
    if (isEditing()) beforeSave();
    bool ok = false;
    try {
        ok = forms::EditOrSave(*this);
    } catch (const data::DbError &) {
        ok = false;
    }
    if (isEditing()) {
        // Just entered edit mode, or the store was refused and the entries wait to be corrected.
        UpdateControls();
        if (ok && txtFields[0]) txtFields[0]->setFocus();
        ShowStatus();
        return;
    }
    step([&] { Data1_Reposition(); });
    cmdAdd->setFocus();
    if (NewPointPending) {
        step([&] {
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
    step([&] { forms::DeleteRecord(*this); });
    step([&] {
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
    step([&] {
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
        SavedCode = n->CurrentCode();
        if (auto filter =
                data::ListFilterFor(data::CurrentClearance(recordset()->database(), session().userCode())))
            n->Restrict(*filter);
        forms::frmDataGrid::open(this, *n->Data1, windowTitle());
        forms::ListWindowMark = QStringLiteral("frmDataGrid");
    } catch (const data::DbError &e) {
        reportError(e, QStringLiteral("cmdGrid_Click"));
    }
    ShowStatus();
}

void frmНортап::CmdПримечание_Click() {
    StatusText.clear();
    forms::FrmПримечание2::open(*this, 13);
    ShowStatus();
}

void frmНортап::KeyDown(const QString &control, int keyCode) {
    if (keyCode != 13) return;
    // The secrecy box is the card's own: the order passes through it by hand.
    if (control == QLatin1String("txtFields(12)")) {
        if (Combo1->isEnabled() && Combo1->isVisibleTo(this)) Combo1->setFocus();
        return;
    }
    if (control == QLatin1String("Combo1")) {
        if (txtFields[13]) txtFields[13]->setFocus();
        return;
    }
    forms::RecordWindowBase::KeyDown(control, keyCode);
}

bool frmНортап::eventFilter(QObject *o, QEvent *e) {
    if (e->type() == QEvent::KeyPress && (o == Combo1 || (Combo1 && o == Combo1->lineEdit()))) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            KeyDown(QStringLiteral("Combo1"), 13);
            return true;
        }
    }
    return forms::RecordWindowBase::eventFilter(o, e);
}

void frmНортап::openDirectory(const QString &window, const QString &captionPrefix) {
    StatusText.clear();
    if (QWidget *w = WindowRegistry::instance().open(window)) {
        w->setWindowTitle(captionPrefix + text(0) + QStringLiteral("'"));
        w->show();
        w->raise();
    }
    ShowStatus();
}

// ---- pictures ---------------------------------------------------------------------------------

void frmНортап::RefreshPreview() {
    if (!CardReady) return;
    NoPicture = true;
    const QString name = text(14);
    if (Check1->isChecked() && EndsInBmp(name)) {
        const QString path = PictureFolder + name;
        if (!QFileInfo(path).isFile()) {
            StatusText = MissingPreviewText(PictureFolder, name);
            Image1->clearPicture();
            return;
        }
        QImage img;
        if (img.load(path)) {
            Image1->setPicture(img);
            NoPicture = false;
        }
        // A file that is no readable bitmap leaves the preview as it was.
        return;
    }
    Image1->clearPicture();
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
    ReturnToAppFolder();
    if (chosen.isEmpty()) {
        StatusText = ErrorStatus(DialogCancelled, QStringLiteral("cmdКроки_Click"), CardName);
        ShowStatus();
        ReturnToAppFolder();
        return;
    }
    setText(14, ChosenPictureName(chosen));
    RefreshPreview();
    ShowStatus();
}

void frmНортап::Image1_MouseDown(Qt::MouseButton button, const QPoint &global) {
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
    frmРисунок::ShowFor(PointsTable, QStringLiteral("Кроки"), currentCode());
}

void frmНортап::mnuФРисунок11_Click() {
    Command4_Click();
}

void frmНортап::mnuФРисунокЗам_Click() {
    if (!cmdUpdate->isEnabled()) return;
    // Already editing: a save first would leave the chosen name in a browse-mode box, never stored.
    if (!isEditing()) cmdUpdate_Click();
    if (isEditing()) cmdКроки_Click();
}

void frmНортап::mnuФРисунокРед_Click() {
    if (data::Database *db = data::Database::current()) EditPicture(*db, text(14));
}

} // namespace nortap::points

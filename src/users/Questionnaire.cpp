#include "Questionnaire.h"

#include "forms/WindowRegistry.h"
#include "forms/core/Twips.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTabBar>
#include <QVBoxLayout>

namespace nortap::users {

namespace {

struct Box {
    int index;
    const char *label; // empty: no label of its own
    const char *column;
    int maxLength;
    bool hidden = false;
    const char *spoken = nullptr; // accessible name where the label does not say it
};

// By page, in the order the boxes stand; txtFields(index).
const QList<QList<Box>> &pages() {
    static const QList<QList<Box>> p = {
        {{1, "Фамилия:", "Фамилия", 40},
         {2, "Имя:", "Имя", 20},
         {3, "Отчество:", "Отчество", 25},
         {4, "Национальность:", "Национальность", 0, true},
         {5, "Гражданство:", "Гражданство", 0, true},
         {6, "Идентификатор:", "Идентификатор", 30, true}},
        {{7, "Рожден:", "Рожден", 0},
         {8, "Государство рождения:", "Государство рождения", 0},
         {9, "Регион рождения:", "Регион рождения", 50},
         {10, "Район рождения:", "Район рождения", 50},
         {11, "Поселение рождения:", "Поселение рождения", 15},
         {12, "Умер:", "Умер", 15, true},
         {13, "Отец:", "Поселение рождения", 15, true},
         {14, "Мать:", "Поселение рождения", 15, true},
         {15, "", "Поселение рождения", 15, true, "Поселение рождения (3)"},
         {16, "", "Поселение рождения", 15, true, "Поселение рождения (4)"}},
        {{17, "Зарегистрирован:", "Зарегистрирован", 40},
         {18, "Государство:", "Государство", 50},
         {19, "Тип региона:", "Тип региона", 50},
         {20, "Регион:", "Регион", 50},
         {21, "Район:", "Район", 50},
         {22, "Тип района:", "Тип района", 50},
         {23, "Индекс:", "Индекс", 10},
         {24, "Тип поселения:", "Тип поселения", 50},
         {25, "Поселение:", "Поселение", 15},
         {26, "Тип улицы:", "Тип улицы", 50},
         {27, "Улица:", "Улица", 40},
         {28, "Корпус:", "Корпус", 40},
         {29, "Дом:", "Дом", 40},
         {30, "Квартира:", "Квартира", 40}},
        {{31, "Паспорт:", "Паспорт", 0},
         {32, "Банк:", "Банк", 0},
         {33, "Счет:", "Счет", 30},
         {34, "Кредитка:", "Кредитка", 50},
         {35, "Владение:", "Владение", 0}},
    };
    return p;
}

const char *const PageCaptions[] = {"Основные", "Рождение", "Проживание", "Другие"};

const QString Male = QStringLiteral("Мужской");
const QString Female = QStringLiteral("Женский");

} // namespace

frmАнкета::frmАнкета(QWidget *parentWindow, QWidget *qtParent) : RecordWindowBase(parentWindow, qtParent) {
    forms::RecordWindowDecl s;
    s.caption = QStringLiteral("Анкета");
    s.source = data::RecordSource::table(QStringLiteral("Граждане"));
    build(s);

    tbsOptions = new QTabWidget(this);
    tbsOptions->setObjectName(QStringLiteral("tbsOptions"));
    txtFields.resize(36);
    lblLabels.resize(36);
    for (int p = 0; p < pages().size(); ++p) {
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("picOptions(%1)").arg(p));
        auto *grid = new QGridLayout(page);
        grid->setColumnStretch(1, 1);
        int row = 0;
        for (const Box &b : pages()[p]) {
            auto *box = new forms::TextBox(QString::fromUtf8(b.column), page);
            box->setObjectName(QStringLiteral("txtFields(%1)").arg(b.index));
            if (b.maxLength > 0) box->setMaxLength(b.maxLength);
            const QString label = QString::fromUtf8(b.label);
            box->setAccessibleName(b.spoken ? QString::fromUtf8(b.spoken) : label.chopped(1));
            QLabel *l = nullptr;
            if (!label.isEmpty()) {
                l = new QLabel(label, page);
                l->setObjectName(QStringLiteral("lblLabels(%1)").arg(b.index));
                l->setBuddy(box);
                lblLabels[b.index] = l;
                grid->addWidget(l, row, 0);
            }
            grid->addWidget(box, row, 1);
            if (b.hidden) {
                // Kept out of view; writing would put their stale copy over what the user typed
                // into the visible box of the same column.
                box->hide();
                box->setReadOnly(true);
                box->setWritesBack(false);
                if (l) l->hide();
            }
            txtFields[b.index] = box;
            bindControl(box);
            ++row;
            if (p == 0 && b.index == 3) {
                auto *sexLabel = new QLabel(QStringLiteral("Пол:"), page);
                sexLabel->setObjectName(QStringLiteral("lblLabels(Пол)"));
                chkFields = new forms::CheckBoxField(QStringLiteral("Пол"), Female, page);
                chkFields->setObjectName(QStringLiteral("chkFields"));
                chkFields->setAccessibleName(QStringLiteral("Пол"));
                chkFields->setEnabled(false);
                sexLabel->setBuddy(chkFields);
                connect(chkFields, &QCheckBox::toggled, this, [this] { showSex(); });
                bindControl(chkFields);
                grid->addWidget(sexLabel, row, 0);
                grid->addWidget(chkFields, row, 1);
                ++row;
            }
        }
        grid->setRowStretch(row, 1);
        picOptions << page;
        tbsOptions->addTab(page, QString::fromUtf8(PageCaptions[p]));
    }
    // "Изменить" in the strip's corner: the top right of the window.
    tbsOptions->setCornerWidget(cmdUpdate, Qt::TopRightCorner);
    tbsOptions->setMinimumWidth(tbsOptions->tabBar()->sizeHint().width() + cmdUpdate->sizeHint().width() +
                                24);
    if (auto *main = qobject_cast<QVBoxLayout *>(layout())) main->insertWidget(0, tbsOptions, 1);
    QWidget::setTabOrder(txtFields[35], cmdAdd);
    qApp->installEventFilter(this);

    Data1->showCurrent();
    try {
        forms::ApplyMode(*this);
        UpdateControls();
        showSex();
    } catch (const std::exception &) {
    }
}

frmАнкета::~frmАнкета() {
    qApp->removeEventFilter(this);
}

void frmАнкета::framed(QMdiSubWindow *frame) {
    // Beside the navigator, near the top.
    const QScreen *sc = screen();
    if (!sc) return;
    int left = 0;
    if (QMdiSubWindow *nav =
            WindowRegistry::frameOf(WindowRegistry::instance().find(QStringLiteral("frmНавигатор"))))
        left = nav->x() + nav->width() + twipsToPixels(200, sc->logicalDotsPerInchX());
    frame->move(left, twipsToPixels(100, sc->logicalDotsPerInchY()));
}

void frmАнкета::showSex() {
    if (chkFields) chkFields->setText(chkFields->isChecked() ? Male : Female);
}

void frmАнкета::showRecord() {
    showSex();
}

void frmАнкета::UpdateControls() {
    RecordWindowBase::UpdateControls();
    const bool editing = isEditing();
    for (QWidget *w : txtFields)
        if (auto *t = dynamic_cast<forms::TextBox *>(w); t && !t->writesBack()) t->setReadOnly(true);
    if (editing) {
        // Never disabled while editing: the first person of an empty table is stored by it.
        cmdUpdate->setEnabled(true);
        return;
    }
    auto rs = recordset();
    const bool rows = rs && rs->totalCount() > 0;
    cmdDelete->setEnabled(rows);
    cmdUpdate->setEnabled(rows);
    cmdRefresh->setEnabled(rows);
}

void frmАнкета::cmdAdd_Click() {
    newRecordPending = true;
    const bool started = forms::NewRecord(*this);
    if (!started) newRecordPending = false;
    UpdateControls();
    if (started) {
        tbsOptions->setCurrentIndex(0);
        txtFields[1]->setFocus();
    }
}

void frmАнкета::cmdUpdate_Click() {
    const bool entering = !isEditing();
    // The sex is set in an edit of a stored person only.
    chkFields->setEnabled(entering && !newRecordPending);
    const bool ok = newRecordPending ? forms::EditOrSaveNew(*this) : forms::EditOrSave(*this);
    if (ok) newRecordPending = false;
    UpdateControls();
    if (!isEditing()) {
        chkFields->setEnabled(false);
        cmdAdd->setFocus();
    } else {
        if (!entering) chkFields->setEnabled(true); // a refused store: the edit goes on as it was
        tbsOptions->setCurrentIndex(0);
        txtFields[1]->setFocus();
    }
}

void frmАнкета::KeyDown(const QString &control, int keyCode) {
    if (keyCode != 13) return;
    if (control == QStringLiteral("txtFields(1)"))
        txtFields[2]->setFocus();
    else if (control == QStringLiteral("txtFields(2)"))
        txtFields[3]->setFocus();
    else if (control == QStringLiteral("txtFields(3)"))
        cmdUpdate->setFocus();
}

bool frmАнкета::eventFilter(QObject *o, QEvent *e) {
    if (e->type() != QEvent::KeyPress) return RecordWindowBase::eventFilter(o, e);
    auto *k = static_cast<QKeyEvent *>(e);
    auto *w = qobject_cast<QWidget *>(o);
    // The child-window area would take Ctrl+Tab to switch windows; inside this one it turns the pages.
    if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && (k->modifiers() & Qt::ControlModifier) &&
        w && (w == this || isAncestorOf(w))) {
        const int n = tbsOptions->count();
        const bool back = k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier);
        tbsOptions->setCurrentIndex((tbsOptions->currentIndex() + (back ? n - 1 : 1)) % n);
        return true;
    }
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && w && w->parentWidget() &&
        tbsOptions->isAncestorOf(w)) {
        const QString name = w->objectName();
        if (name == QStringLiteral("txtFields(1)") || name == QStringLiteral("txtFields(2)") ||
            name == QStringLiteral("txtFields(3)")) {
            KeyDown(name, 13);
            return true;
        }
    }
    return RecordWindowBase::eventFilter(o, e);
}

NORTAP_REGISTER_WINDOW("frmАнкета", [](QWidget *p) { return new frmАнкета(p); });

} // namespace nortap::users

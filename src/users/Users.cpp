#include "Users.h"

#include "data/Passwords.h"
#include "data/Schema.h"
#include "data/Secrecy.h"
#include "data/Users.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Session.h"
#include "forms/core/Twips.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QScreen>
#include <QVBoxLayout>

namespace nortap::users {

using data::DbError;
using data::RecordSet;
using forms::RecordWindowBase;

namespace {

const QString Key = QStringLiteral("Код");

void setBack(QWidget *w, QPalette::ColorRole role) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, QApplication::palette().color(role));
    w->setPalette(p);
}

} // namespace

// ---- the password box ------------------------------------------------------------------------

// The same for every row that has a password: neither the record nor its length shows through.
const QString PasswordBox::Placeholder = QStringLiteral("********");

PasswordBox::PasswordBox(QWidget *parent) : TextBox(QString(), parent) {
    setEchoMode(QLineEdit::Password);
    setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // '*', not the style's dot
    setMaxLength(10);
    // Only typing changes it; a paste or drop into the placeholder would keep the placeholder's text.
    setContextMenuPolicy(Qt::NoContextMenu);
    setDragEnabled(false);
    setAcceptDrops(false);
    connect(this, &QLineEdit::textEdited, this, [this] { touched_ = true; });
}

void PasswordBox::showValue(const QVariant &) {
    bool has = false;
    try {
        has = rowHasPassword && rowHasPassword();
    } catch (const std::exception &) {
    }
    touched_ = false;
    setText(has ? Placeholder : QString());
}

void PasswordBox::restore(const QString &typed) {
    setText(typed);
    touched_ = true;
}

void PasswordBox::focusInEvent(QFocusEvent *e) {
    // The administrator sees what he types.
    setEchoMode(QLineEdit::Normal);
    TextBox::focusInEvent(e);
}

void PasswordBox::focusOutEvent(QFocusEvent *e) {
    setEchoMode(QLineEdit::Password);
    TextBox::focusOutEvent(e);
}

void PasswordBox::keyPressEvent(QKeyEvent *e) {
    if (!touched_ && !isReadOnly() && text() == Placeholder) {
        const bool erases = e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete ||
                            e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Delete);
        const bool types = !e->text().isEmpty() && e->text().at(0).isPrint();
        if (erases || types || e->matches(QKeySequence::Paste)) {
            // Whatever is typed replaces the placeholder as a whole.
            clear();
            touched_ = true;
            if (erases) {
                e->accept();
                return;
            }
        }
    }
    TextBox::keyPressEvent(e);
}

// ---- the secrecy list ------------------------------------------------------------------------

SecrecyList::SecrecyList(const QString &field, QWidget *parent) : QComboBox(parent), BoundControl(field) {
    setEditable(false);
    addItems(data::secrecyClasses());
    connect(this, &QComboBox::activated, this, [this] {
        if (!showing_) picked_ = true;
    });
}

void SecrecyList::showValue(const QVariant &v) {
    showing_ = true;
    shown_ = v;
    picked_ = false;
    const int classes = int(data::secrecyClasses().size());
    while (count() > classes)
        removeItem(count() - 1);
    const int rank = data::SecrecyRank(v);
    if (rank >= 0) {
        setCurrentIndex(rank);
    } else if (!v.isNull() && !v.toString().isEmpty()) {
        // Shown as stored, so that nobody takes it for one of the four.
        addItem(v.toString());
        setCurrentIndex(classes);
    } else {
        setCurrentIndex(-1);
    }
    showing_ = false;
}

QVariant SecrecyList::editedValue() const {
    if (!picked_) return shown_;
    return currentIndex() < 0 ? QVariant() : QVariant(currentText());
}

void SecrecyList::pick(const QString &cls) {
    setCurrentIndex(findText(cls, Qt::MatchExactly | Qt::MatchCaseSensitive));
    picked_ = true;
}

// ---- the window ------------------------------------------------------------------------------

frmПользователи::frmПользователи(QWidget *parentWindow, QWidget *qtParent)
    : RecordWindowBase(parentWindow, qtParent) {
    forms::RecordWindowDecl s;
    s.caption = QStringLiteral("Пользователи");
    s.source = data::schema::users(false);
    using F = forms::FieldDecl;
    forms::LookupDecl persons{QStringLiteral("DBCГраждане"), QStringLiteral("Гражданин"),
                              QStringLiteral("DataГраждане"), QStringLiteral("Граждане"),
                              QStringLiteral("ФИО")};
    persons.placeholder = false;
    s.fields = {
        F::lookupOf(1, QString(), QStringLiteral("ФИО"), persons)
            .named(QStringLiteral("Фамилия, имя, отчество")),
        F(3, QStringLiteral("Системное имя"), QStringLiteral("Имя"), 50).labelled(4),
        F(4, QStringLiteral("Допуск"), QStringLiteral("Допуск")).labelled(1),
    };
    s.numericFields = QStringLiteral("4");
    build(s);

    cmdAdd->setText(QStringLiteral("&Новый"));
    cmdDelete->setText(QStringLiteral("&Удалить"));
    cmdGrid->setText(QStringLiteral("&Список"));
    // The window has no "Обновить": the filter options read the source again.
    cmdRefresh->hide();

    // The persons are listed by their full names.
    if (data::DataControl *list = lookupList(QStringLiteral("DataГраждане"))) {
        list->setRecordSource(data::schema::persons());
        list->refresh();
        if (forms::LookupCombo *c = lookupCombo(QStringLiteral("DBCГраждане"))) c->reload();
    }

    CmdАнкета = addButton(QStringLiteral("CmdАнкета"), QStringLiteral("Анкета"));
    CmdАнкета->setToolTip(QStringLiteral("Открыть диалоговое окно \"Анкета\""));
    connect(CmdАнкета, &QPushButton::clicked, this, [this] {
        try {
            CmdАнкета_Click();
        } catch (const std::exception &) {
        }
    });

    auto *grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    Label2 = new QLabel(QStringLiteral("Пароль"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    password_ = new PasswordBox(this);
    password_->setObjectName(QStringLiteral("txtFields(0)"));
    password_->setAccessibleName(QStringLiteral("Пароль"));
    password_->rowHasPassword = [this] {
        auto rs = recordset();
        if (!rs || rs->editMode() == RecordSet::EditMode::AddNew || !rs->hasCurrent()) return false;
        const QVariant code = rs->value(Key);
        return !code.isNull() && data::UserHasPassword(rs->database(), code.toLongLong());
    };
    Label2->setBuddy(password_);
    txtFields[0] = password_;
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(password_, 0, 1);

    Option1 = new QRadioButton(QStringLiteral("Действующие"), this);
    Option1->setObjectName(QStringLiteral("Option1"));
    Option2 = new QRadioButton(QStringLiteral("Все"), this);
    Option2->setObjectName(QStringLiteral("Option2"));
    Option1->setChecked(true);
    auto *options = new QHBoxLayout;
    options->addWidget(Option1);
    options->addWidget(Option2);
    options->addStretch(1);
    grid->addLayout(options, 1, 0, 1, 2);
    connect(Option1, &QRadioButton::clicked, this, [this] { Option1_Click(); });
    connect(Option2, &QRadioButton::clicked, this, [this] { Option2_Click(); });

    Label3 = new QLabel(QStringLiteral("Допущен к работе с материалами"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Combo1 = new SecrecyList(QStringLiteral("Секретность"), this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setAccessibleName(Label3->text());
    Label3->setBuddy(Combo1);
    grid->addWidget(Label3, 2, 0);
    grid->addWidget(Combo1, 2, 1);
    // In line with the boxes above: labels as wide, and the buttons' column kept free.
    const int labelWidth = Label3->sizeHint().width();
    for (QLabel *l : lblLabels)
        if (l) l->setMinimumWidth(labelWidth);
    grid->setColumnMinimumWidth(2, std::max(cmdUpdate->sizeHint().width(), CmdАнкета->sizeHint().width()) +
                                       grid->spacing());
    if (auto *main = qobject_cast<QVBoxLayout *>(layout())) main->insertLayout(1, grid);

    bindControl(password_);
    bindControl(Combo1);
    QWidget::setTabOrder(txtFields[4], password_);
    QWidget::setTabOrder(password_, Option1);
    QWidget::setTabOrder(Option1, Option2);
    QWidget::setTabOrder(Option2, Combo1);
    QWidget::setTabOrder(Combo1, cmdAdd);

    Data1->showCurrent();
    try {
        forms::ApplyMode(*this);
        UpdateControls();
    } catch (const std::exception &) {
    }
}

void frmПользователи::framed(QMdiSubWindow *frame) {
    // Beside the navigator, a quarter of the free height from the top.
    const QScreen *sc = screen();
    if (!sc) return;
    const double dpiX = sc->logicalDotsPerInchX();
    int left = 0;
    if (QMdiSubWindow *nav =
            WindowRegistry::frameOf(WindowRegistry::instance().find(QStringLiteral("frmНавигатор"))))
        left = nav->x() + nav->width() + twipsToPixels(200, dpiX);
    frame->move(left, std::max(0, (sc->geometry().height() - frame->height()) / 4));
}

qint64 frmПользователи::currentCode() const {
    auto rs = recordset();
    if (!rs || !rs->hasCurrent()) return 0;
    const QVariant v = rs->value(Key);
    return v.isNull() ? 0 : v.toLongLong();
}

void frmПользователи::UpdateControls() {
    RecordWindowBase::UpdateControls();
    const bool editing = isEditing();
    if (forms::TextBox *name = textBox(1)) setBack(name, QPalette::Button);
    if (Combo1) {
        Combo1->setEnabled(editing);
        setBack(Combo1, editing ? QPalette::ToolTipBase : QPalette::Base);
    }
    if (Option1) Option1->setEnabled(!editing);
    if (Option2) Option2->setEnabled(!editing);
    cmdRefresh->setEnabled(false);
}

void frmПользователи::cmdAdd_Click() {
    newRecordPending = true;
    const bool started = forms::NewRecord(*this);
    if (started && isEditing())
        Combo1->pick(QStringLiteral("Откр"));
    else
        newRecordPending = false;
    UpdateControls();
}

bool frmПользователи::save() {
    const bool saving = isEditing();
    auto rs = recordset();
    const bool isNew = saving && rs && rs->editMode() == RecordSet::EditMode::AddNew;
    const qint64 edited = currentCode();
    const bool typed = saving && password_->touched();
    const QString text = password_->text();

    const bool ok = newRecordPending ? forms::EditOrSaveNew(*this) : forms::EditOrSave(*this);
    if (ok) newRecordPending = false;
    if (!saving || !ok) return ok;

    // The row is stored: what belongs to the user beyond it follows, the password last.
    const qint64 code = isNew ? rs->lastModified() : edited;
    if (code == 0) return true;
    data::Database &db = rs->database();
    if (isNew) {
        try {
            data::UserCreated(db, code);
        } catch (const DbError &e) {
            dialogs().message(e.text());
        }
    }
    if (!typed) return true;
    try {
        SetPassword(db, code, text);
    } catch (const DbError &e) {
        dialogs().message(PasswordNotSetText.arg(e.text()));
        cmdUpdate->setText(forms::EditModeCaption);
        forms::ApplyMode(*this);
        password_->restore(text);
        return false;
    }
    password_->showValue({});
    return true;
}

void frmПользователи::cmdUpdate_Click() {
    save();
    UpdateControls();
}

void frmПользователи::cmdDelete_Click() {
    auto rs = recordset();
    if (!rs || !rs->hasCurrent()) return;
    const qint64 code = currentCode();
    if (code == 0) return;
    // The user logged in here could no longer unlock the screen nor log in again.
    if (QString::number(code) == session().CurrentUserCode) {
        dialogs().message(OwnRowText);
        return;
    }
    forms::DeleteRecord(*this);
    UpdateControls();
    rs = recordset();
    if (!rs) return;
    data::Database &db = rs->database();
    rs->findFirst(data::Condition::compare(Key, data::Condition::Op::Eq, code));
    if (rs->noMatch()) {
        try {
            data::UserDeleted(db, code);
        } catch (const DbError &e) {
            dialogs().message(e.text());
        }
        if (!rs->eof()) rs->moveLast();
        return;
    }
    // Declined, or refused because other rows name the user: retiring the user is what is left.
    if (!dialogs().ask(ArchiveQuestion)) return;
    data::ArchiveUser(db, code);
    if (Data1->refresh()) moveLastFirst();
}

void frmПользователи::setFilter(bool all) {
    Data1->setRecordSource(data::schema::users(all));
    if (Data1->refresh()) moveLastFirst();
}

void frmПользователи::Option1_Click() {
    try {
        setFilter(false);
    } catch (const std::exception &) {
    }
}

void frmПользователи::Option2_Click() {
    try {
        setFilter(true);
    } catch (const std::exception &) {
    }
}

void frmПользователи::CmdАнкета_Click() {
    auto rs = recordset();
    const QVariant person = rs && rs->hasCurrent() ? rs->value(QStringLiteral("Гражданин")) : QVariant();
    auto *q = dynamic_cast<RecordWindowBase *>(WindowRegistry::instance().open(QStringLiteral("frmАнкета")));
    if (!q || person.isNull() || person.toString().isEmpty()) return;
    if (auto qrs = q->recordset())
        qrs->findFirst(data::Condition::compare(Key, data::Condition::Op::Eq, person.toLongLong()));
}

void frmПользователи::Form_Unload(bool *cancel) {
    // The password is no bound field: the store on closing goes the way "&Записать" goes.
    if (hasUnsavedEntries()) {
        if (dialogs().ask(forms::StoreOnCloseQuestion)) {
            const QString inForce = forms::NumericFields;
            forms::NumericFields = decl().numericFields;
            const bool ok = save();
            forms::NumericFields = inForce;
            if (!ok && isEditing()) {
                *cancel = true;
                return;
            }
        } else {
            cmdUpdate->setText(browseCaption()); // the entries are dropped; nothing more to ask
        }
    }
    RecordWindowBase::Form_Unload(cancel);
}

NORTAP_REGISTER_WINDOW("frmПользователи", [](QWidget *p) { return new frmПользователи(p); });

} // namespace nortap::users

/*
 * Runs the users window: the person, login name, work place and clearance are fields of the
 * record, while the password is kept apart in a PasswordBox. save() checks the entries, stores the
 * row and then sets the password, because a new user has no code before the row is stored;
 * cmdUpdate_Click and Form_Unload both go through it. changeRefusal and the refusal of deletions
 * keep login names unique and one administrator in place. cmdDelete_Click offers to archive a user
 * whose row is still there after the attempt.
 */
#include "Users.h"

#include "data/Log.h"
#include "data/Passwords.h"
#include "data/Schema.h"
#include "data/Secrecy.h"
#include "data/Users.h"
#include "forms/Placement.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Failures.h"
#include "forms/core/Session.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>

namespace nortap::users {

using data::DbError;
using data::RecordSet;
using forms::RecordWindowBase;

namespace {

const QString Key = QStringLiteral("Код");

// The colour comes from the application's palette, not the widget's own, so repeated calls give
// the same result.
void setBack(QWidget *w, QPalette::ColorRole role) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, QApplication::palette().color(role));
    w->setPalette(p);
}

// Changes that would leave two users under one login name, or nobody to manage the users.
QString changeRefusal(data::Database &db, qint64 code, const QString &field, const QVariant &value) {
    // The user's own code goes along with the name; callers give 0 for a user not stored yet.
    if (field == QStringLiteral("Имя") && data::LoginNameTaken(db, value.toString(), code))
        return NameTakenText.arg(value.toString().trimmed());
    // Work place 1 is the administrator's. For the last one, "2" or an empty box is refused, while
    // "1 " passes after trimming. A user not stored yet cannot be the last, so code 0 skips the
    // question.
    if (field == QStringLiteral("Допуск") && code != 0 && value.toString().trimmed() != QLatin1String("1") &&
        data::LastAdministrator(db, code))
        return LastAdministratorText;
    return {};
}

} // namespace

// ---- the password box ------------------------------------------------------------------------

// The same for every row that has a password: neither the record nor its length shows through.
const QString PasswordBox::Placeholder = QStringLiteral("********");

PasswordBox::PasswordBox(QWidget *parent) : TextBox(QString(), parent) {
    setEchoMode(QLineEdit::Password);
    setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // '*', not the style's dot
    // Must not fall below the eight characters of Placeholder: setText would cut it short and
    // keyPressEvent would no longer recognise it.
    setMaxLength(10);
    // Only typing changes it; a paste or drop into the placeholder would keep the placeholder's text.
    setContextMenuPolicy(Qt::NoContextMenu);
    setDragEnabled(false);
    setAcceptDrops(false);
    // textEdited is sent for the user's own edits and not for setText, so showing a row does not
    // count as typing.
    connect(this, &QLineEdit::textEdited, this, [this] { touched_ = true; });
}

// The value passed in is ignored; what is shown depends on whether the row has a password. If
// rowHasPassword is not set, the box is left empty. Clearing touched_ makes save() leave the
// password alone until something is typed.
void PasswordBox::showValue(const QVariant &) {
    bool has = false;
    silent::passOver(silent::Step::CursorMoved, ::nortap::log::forms(),
                     [&] { has = rowHasPassword && rowHasPassword(); });
    touched_ = false;
    setText(has ? Placeholder : QString());
}

// setText does not send textEdited, so touched_ is set by hand; without it the next save() would
// pass over the password put back here.
void PasswordBox::restore(const QString &typed) {
    setText(typed);
    touched_ = true;
}

// The placeholder consists of asterisks itself, so it looks the same in either echo mode.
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
    // Typing "a" into the untouched placeholder clears it, and the base class then enters the "a";
    // a paste goes the same way. Backspace clears it and stops here, leaving an empty box that
    // counts as typed. Arrow keys carry no printable text and leave the placeholder standing.
    if (!touched_ && !isReadOnly() && text() == Placeholder) {
        const bool erases = e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete ||
                            e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Delete);
        const bool types = !e->text().isEmpty() && e->text().at(0).isPrint();
        if (erases || types || e->matches(QKeySequence::Paste)) {
            // Whatever is typed replaces the placeholder as a whole.
            clear();
            // clear() does not send textEdited either, and after an erasing key no other edit
            // follows that would set this.
            touched_ = true;
            if (erases) {
                e->accept();
                return;
            }
        }
    }
    TextBox::keyPressEvent(e);
}

// ---- the window ------------------------------------------------------------------------------

frmПользователи::frmПользователи(QWidget *parentWindow, QWidget *qtParent)
    : RecordWindowBase(parentWindow, qtParent) {
    forms::RecordWindowDecl s;
    s.caption = QStringLiteral("Пользователи");
    // false reads the users that Option1 stands for, and makeOwnControls ticks that option; the
    // two must agree.
    s.source = data::schema::users(false);
    using F = forms::FieldDecl;
    forms::LookupDecl persons{QStringLiteral("DBCГраждане"),  QStringLiteral("Гражданин"),
                              QStringLiteral("DataГраждане"), QStringLiteral("Граждане"),
                              QStringLiteral("ФИО"),          false};
    persons.source = data::schema::persons();
    s.fields = {
        F::lookupOf(1, QString(), QStringLiteral("ФИО"), persons)
            .named(QStringLiteral("Фамилия, имя, отчество")),
        F(3, QStringLiteral("Системное имя"), QStringLiteral("Имя"), 50).labelled(4),
        F(4, QStringLiteral("Допуск"), QStringLiteral("Допуск")).labelled(1),
        F::secrecy(QStringLiteral("Допущен к работе с материалами"), QStringLiteral("Секретность"),
                   QStringLiteral("Combo1"), false)
            .labelNamed(QStringLiteral("Label3"))
            .placedApart(),
    };
    // The number is that of the work place field declared above. Form_Unload needs the same
    // setting when it stores.
    s.numericFields = QStringLiteral("4");
    // The user logged in here could no longer unlock the screen nor log in again.
    s.deletionRefusal = [this](qint64 code) {
        if (QString::number(code) == session().CurrentUserCode) return OwnRowText;
        auto rs = recordset();
        return rs && data::LastAdministrator(rs->database(), code) ? LastAdministratorText : QString();
    };
    s.changeRefusal = changeRefusal;
    s.rowDeleted = data::UserDeleted;
    // A new user starts open, and at work place 0 as an empty box is stored; no password (the
    // password box alone sets one).
    s.newRowValues = {{QStringLiteral("Секретность"), QStringLiteral("Откр")}, {QStringLiteral("Допуск"), 0}};
    s.rowCreated = data::UserCreated;
    // Runs makeOwnControls, so the password box, the options and Combo1 exist from here on and can
    // be used below.
    build(s);

    cmdAdd()->setText(QStringLiteral("&Новый"));
    cmdDelete()->setText(QStringLiteral("&Удалить"));
    cmdGrid()->setText(QStringLiteral("&Список"));
    // The window has no "Обновить": the filter options read the source again.
    cmdRefresh()->hide();

    CmdАнкета = addButton(QStringLiteral("CmdАнкета"), QStringLiteral("Анкета"));
    CmdАнкета->setToolTip(QStringLiteral("Открыть диалоговое окно \"Анкета\""));
    connect(CmdАнкета, &QPushButton::clicked, this,
            [this] { forms::reported([this] { CmdАнкета_Click(); }); });
    connect(Option1, &QRadioButton::clicked, this, [this] { Option1_Click(); });
    connect(Option2, &QRadioButton::clicked, this, [this] { Option2_Click(); });
    // Each call puts the second control right after the first, so the pairs must follow one
    // another as a chain: work place, password, the two options, clearance, then the button for a
    // new user.
    QWidget::setTabOrder(txtFields(4), password_);
    QWidget::setTabOrder(password_, Option1);
    QWidget::setTabOrder(Option1, Option2);
    QWidget::setTabOrder(Option2, Combo1);
    QWidget::setTabOrder(Combo1, cmdAdd());
    silent::passOver(silent::Step::Activation, ::nortap::log::forms(), [this] { UpdateControls(); });
}

void frmПользователи::makeOwnControls() {
    Label2 = new QLabel(QStringLiteral("Пароль"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    password_ = new PasswordBox(this);
    password_->setObjectName(QStringLiteral("txtFields(0)"));
    password_->setAccessibleName(QStringLiteral("Пароль"));
    // A new record is ruled out before the code is read, because it has no stored user whose
    // password could be asked about.
    password_->rowHasPassword = [this] {
        auto rs = recordset();
        if (!rs || rs->editMode() == RecordSet::EditMode::AddNew || !rs->hasCurrent()) return false;
        const QVariant code = rs->value(Key);
        return !code.isNull() && data::UserHasPassword(rs->database(), code.toLongLong());
    };
    Label2->setBuddy(password_);
    // Number 0 is free: the declared fields use 1, 3 and 4.
    replaceField(0, password_);
    bindControl(password_);
    Option1 = new QRadioButton(QStringLiteral("Действующие"), this);
    Option1->setObjectName(QStringLiteral("Option1"));
    Option2 = new QRadioButton(QStringLiteral("Все"), this);
    Option2->setObjectName(QStringLiteral("Option2"));
    Option1->setChecked(true);
    // Label3 and Combo1 are not made here. They come from the secrecy field of the declaration and
    // are found by the names given there.
    Label3 = qobject_cast<QLabel *>(control(QStringLiteral("Label3")));
    Combo1 = secrecyCombo(QStringLiteral("Combo1"));
}

forms::layouts::Node frmПользователи::layoutTree() {
    using namespace forms::layouts;
    // The secrecy field is declared as placed apart, so its row has to be added here. The base's
    // tree must contain the node "grid", as the result of find is used without a test.
    Node tree = RecordWindowBase::layoutTree();
    // Below the declared rows: the password, the filter, the clearance.
    tree.find(QStringLiteral("grid"))
        ->add(FormRow{Label2, password_})
        .add(FormRow{Row{Option1, Option2, Stretch{}}})
        .add(FormRow{Label3, Combo1});
    return tree;
}

void frmПользователи::framed(QMdiSubWindow *frame) {
    frame->move(forms::LeftBesideNavigator(frame, 200), forms::TopAtQuarter(frame));
}

// 0 stands for no current row or no code yet; callers take it as "no user".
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
    // Switching the filter reads the source again, which would pull the record away from under an
    // open edit.
    if (Option1) Option1->setEnabled(!editing);
    if (Option2) Option2->setEnabled(!editing);
    cmdRefresh()->setEnabled(false);
}

void frmПользователи::cmdAdd_Click() {
    setNewRecordPending(true);
    const bool started = forms::NewRecord(*this);
    if (started && isEditing()) {
        // A new user starts open; stored with the row like any value the user gives it.
        recordset()->setValue(QStringLiteral("Секретность"), QStringLiteral("Откр"));
        Combo1->showValue(QStringLiteral("Откр"));
    } else
        setNewRecordPending(false);
    UpdateControls();
}

// Opens an edit when none is open, otherwise stores it. False after a store was asked for means
// that an entry was refused or the password could not be set. The mode, the code and the typed
// password are read first, because storing ends the edit and may move the current row.
bool frmПользователи::save() {
    const bool saving = isEditing();
    auto rs = recordset();
    const bool isNew = saving && rs && rs->editMode() == RecordSet::EditMode::AddNew;
    const qint64 edited = currentCode();
    const bool typed = saving && password_->touched();
    const QString text = password_->text();

    if (saving && rs) {
        QString refusal;
        try {
            const QString name = RecordWindowBase::text(3);
            // An unchanged name is not checked again. For a new user it is checked in any case,
            // with code 0.
            if (isNew || name != rs->value(QStringLiteral("Имя")).toString())
                refusal = changeRefusal(rs->database(), isNew ? 0 : edited, QStringLiteral("Имя"), name);
            if (refusal.isEmpty())
                refusal = changeRefusal(rs->database(), isNew ? 0 : edited, QStringLiteral("Допуск"),
                                        RecordWindowBase::text(4));
        } catch (const DbError &e) {
            // A check that fails counts as a refusal: nothing is stored and the entries stay open.
            refusal = e.text();
        }
        if (!refusal.isEmpty()) {
            dialogs().message(refusal);
            return false;
        }
    }

    const bool ok = newRecordPending() ? forms::EditOrSaveNew(*this) : forms::EditOrSave(*this);
    if (ok) setNewRecordPending(false);
    // Opening an edit ends here, as does a failed store; from this point on the row is in the
    // table.
    if (!saving || !ok) return ok;

    // The row is stored: what belongs to the user beyond it follows, the password last.
    const qint64 code = isNew ? rs->lastModified() : edited;
    if (code == 0) return true;
    data::Database &db = rs->database();
    if (isNew) {
        // An error is reported but does not end the method: the row is already stored, and the
        // typed password should still reach it.
        try {
            decl().rowCreated(db, code);
        } catch (const DbError &e) {
            dialogs().message(e.text());
        }
    }
    // An untouched box leaves the password as it is, and the asterisks of the placeholder are
    // never set as one.
    if (!typed) return true;
    try {
        SetPassword(db, code, text);
    } catch (const DbError &e) {
        dialogs().message(PasswordNotSetText.arg(e.text()));
        // The row stays stored, but the window goes back to editing. The typed text is put back
        // last, after the mode has been applied to the controls, and marked as typed, so the next
        // store tries the password again.
        setEditing(true);
        forms::ApplyMode(*this);
        password_->restore(text);
        return false;
    }
    // Asks the database again and shows the placeholder in place of the typed password, with
    // touched_ cleared.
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
    // Read before the deletion: afterwards the row may be gone, and the code is still needed to
    // look for it, to clean up or to archive.
    const qint64 code = currentCode();
    if (code == 0) return;
    if (const QString refusal = decl().deletionRefusal(code); !refusal.isEmpty()) {
        dialogs().message(refusal);
        return;
    }
    forms::DeleteRecord(*this);
    UpdateControls();
    rs = recordset();
    if (!rs) return;
    data::Database &db = rs->database();
    // The row itself tells how the attempt ended: not found means deleted, found means that it was
    // declined or refused.
    rs->findFirst(data::Condition::compare(Key, data::Condition::Op::Eq, code));
    if (rs->noMatch()) {
        try {
            decl().rowDeleted(db, code);
        } catch (const DbError &e) {
            dialogs().message(e.text());
        }
        if (!rs->eof()) rs->moveLast();
        return;
    }
    // Declined, or refused because other rows name the user: retiring the user is what is left.
    if (!dialogs().ask(ArchiveQuestion)) return;
    data::ArchiveUser(db, code);
    // Read again so that the chosen filter is applied to the archived user as well.
    if (Data1()->refresh()) moveLastFirst();
}

void frmПользователи::setFilter(bool all) {
    Data1()->setRecordSource(data::schema::users(all));
    if (Data1()->refresh()) moveLastFirst();
}

void frmПользователи::Option1_Click() {
    forms::reported([this] { setFilter(false); });
}

void frmПользователи::Option2_Click() {
    forms::reported([this] { setFilter(true); });
}

void frmПользователи::CmdАнкета_Click() {
    auto rs = recordset();
    // Taken before the other window is opened. Without a person that window still opens, but no
    // record is looked up in it.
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
            // NumericFields is shared by the windows. It is set to this window's "4" for the store
            // and put back afterwards, so another window does not work with the wrong list.
            const QString inForce = forms::NumericFields;
            forms::NumericFields = decl().numericFields;
            const bool ok = save();
            forms::NumericFields = inForce;
            // Closing is called off just when entries are still open. A login name already taken
            // makes save() return false with the edit open, so the window stays and the user can
            // correct it.
            if (!ok && isEditing()) {
                *cancel = true;
                return;
            }
        } else {
            setEditing(false); // the entries are dropped; nothing more to ask
        }
    }
    // Reached once the edit has been stored or dropped, or when there was nothing unsaved to begin
    // with.
    RecordWindowBase::Form_Unload(cancel);
}

NORTAP_REGISTER_WINDOW("frmПользователи", [](QWidget *p) { return new frmПользователи(p); });

} // namespace nortap::users

/*
 * Edits the mark types with a preview of the bitmap whose file name each record holds. Showing a
 * record looks for the file in the picture folder and either draws it or leaves the preview empty,
 * and NoPicture carries the outcome to the button rules. The preview therefore has to be refreshed
 * before UpdateControls() runs. A missing file is reported through a queued message, so several
 * display steps in a row end in one message at most. A newly chosen file goes into the box first
 * and reaches the table only with the save.
 */
#include "MarkTypes.h"

#include "data/Log.h"
#include "data/Schema.h"
#include "forms/Notes.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Failures.h"
#include "forms/core/Pictures.h"

#include <QFileInfo>
#include <QTimer>

namespace nortap::directories {

using forms::FieldDecl;
using forms::FieldKind;
using forms::LookupDecl;

namespace {
// Wraps a display step that the user's click starts in the same way as one that follows a cursor
// move.
template <class F> void display(F &&f) {
    silent::passOver(silent::Step::CursorMoved, ::nortap::log::forms(), std::forward<F>(f));
}
} // namespace

frmМарки::frmМарки(QWidget *parentWindow, QWidget *qtParent) : RecordWindowBase(parentWindow, qtParent) {
    // Comes before build(), which already shows a record and so already needs PictureFolder.
    if (data::Database *db = data::Database::current()) LoadPictureFolder(*db);
    // The preview and its switches, placed by the layout tree; shown as soon as build() reads.
    Image1 = new forms::PicturePreview(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAccessibleName(QStringLiteral("Рисунок марки"));
    Check1 = new QCheckBox(QStringLiteral("Просмотр"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setChecked(true);
    cmdРисунок = new QPushButton(QStringLiteral("1:1"), this);
    cmdРисунок->setObjectName(QStringLiteral("cmdРисунок"));
    cmdРисунок->setAccessibleName(QStringLiteral("1:1"));
    cmdРисунок->setAutoDefault(true);

    forms::RecordWindowDecl s;
    s.caption = QStringLiteral("Типы марок (Справочник)");
    s.source = data::schema::markTypes();
    // Box 5 is declared first but comes last in the Enter order. It is placed apart because
    // layoutTree() sets it, with its button, above the preview.
    s.fields = {
        FieldDecl(5, QString(), QStringLiteral("Файл"), 50)
            .named(QStringLiteral("Файл"))
            .withButton(QStringLiteral("CmdОбзор"), QStringLiteral("Файл"), {}, forms::ButtonPlace::Beside)
            .placedApart(),
        {0, QStringLiteral("Наименование:"), QStringLiteral("Марки.Имя"), 80},
        {1, QStringLiteral("Тип:"), QStringLiteral("Тип"), 50},
        FieldDecl::lookupOf(2, QString(), QStringLiteral("Нормативы.Имя"),
                            LookupDecl{QStringLiteral("DBCНормативы"), QStringLiteral("Нормативы"),
                                       QStringLiteral("DatНормативы"), QStringLiteral("Нормативы"),
                                       QStringLiteral("Имя")})
            .withButton(QStringLiteral("CmdНормативы"), QStringLiteral("Нормативы")),
        {3, QStringLiteral("Пункт:"), QStringLiteral("Пункт"), 50},
        FieldDecl(4, QString(), QStringLiteral("Примечание"), 0, FieldKind::Memo)
            .withButton(QStringLiteral("CmdПримечание"), QStringLiteral("Примечание")),
    };
    s.addForm = forms::AddForm::Stored;
    s.guardButtons = {QStringLiteral("cmdDelete"), QStringLiteral("cmdUpdate"),
                      QStringLiteral("CmdНормативы")};
    // The chain runs 0, 1, DBCНормативы, 3, 4, 5, cmdUpdate. The looked-up name in box 2 is no
    // stop on it, but Enter there also leads to 3.
    auto order = [&s](const QString &from, const QStringList &to) { s.enterOrder.insert(from, to); };
    order(QStringLiteral("txtFields(0)"), {QStringLiteral("txtFields(1)")});
    order(QStringLiteral("txtFields(1)"), {QStringLiteral("DBCНормативы")});
    order(QStringLiteral("DBCНормативы"), {QStringLiteral("txtFields(3)")});
    order(QStringLiteral("txtFields(2)"), {QStringLiteral("txtFields(3)")});
    order(QStringLiteral("txtFields(3)"), {QStringLiteral("txtFields(4)")});
    order(QStringLiteral("txtFields(4)"), {QStringLiteral("txtFields(5)")});
    order(QStringLiteral("txtFields(5)"), {QStringLiteral("cmdUpdate")});
    // Followed from the card and the sign types, which have a Марка; never from the navigator.
    s.follow = {QStringLiteral("Марка"), {}, {QStringLiteral("frmНавигатор")}};
    s.refreshOnClose = {{QStringLiteral("frmТипыЗнаков"), QStringLiteral("DatМарки")},
                        {QStringLiteral("frmНортап"), QStringLiteral("DatМарки")}};
    s.busyBeforeActions = true;
    build(s);
    // These pointers can be filled only now that build() has made the buttons. Until then CmdОбзор
    // is null, which UpdateControls() checks.
    CmdОбзор = button(QStringLiteral("CmdОбзор"));
    CmdНормативы = button(QStringLiteral("CmdНормативы"));
    CmdПримечание = button(QStringLiteral("CmdПримечание"));

    // The outer lambda copies h because the click comes long after this local is gone. The call
    // runs inside reported(), as an exception must not escape from a slot into Qt's event loop.
    auto handle = [this](QAbstractButton *b, void (frmМарки::*h)()) {
        connect(b, &QAbstractButton::clicked, this, [this, h] { forms::reported([&] { (this->*h)(); }); });
    };
    handle(CmdОбзор, &frmМарки::CmdОбзор_Click);
    handle(CmdНормативы, &frmМарки::CmdНормативы_Click);
    handle(CmdПримечание, &frmМарки::CmdПримечание_Click);
    handle(cmdРисунок, &frmМарки::cmdРисунок_Click);
    // clicked() is not emitted by setChecked(), so this handler answers the user and not a change
    // made by code.
    handle(Check1, &frmМарки::Check1_Click);
    QWidget::setTabOrder(cmdUpdate(), Check1);
    QWidget::setTabOrder(Check1, cmdРисунок);
    // The picture goes first: it sets NoPicture, from which UpdateControls() enables or disables
    // the 1:1 button.
    silent::passOver(silent::Step::Activation, ::nortap::log::forms(), [this] { ShowMarkPicture(); });
    silent::passOver(silent::Step::Activation, ::nortap::log::forms(), [this] { UpdateControls(); });
}

// The browse button is fetched by name, since the member CmdОбзор is assigned only after build()
// has returned.
forms::layouts::Node frmМарки::layoutTree() {
    using namespace forms::layouts;
    // The drawing on the left under its file name, the mark's data on the right.
    return Column{
        Row{
            Column{Row{button(QStringLiteral("CmdОбзор")), Node(txtFields(5)).stretch(1)}, Image1,
                   Row{Check1, cmdРисунок}, Stretch{}},
            Column{fieldForm()}.stretch(1),
            sideButtons(),
        }
            .stretch(1),
        bottomButtons(),
        Data1Bar(),
    };
}

void frmМарки::showRecord() {
    ShowMarkPicture();
}

void frmМарки::ShowMarkPicture() {
    // Starts from "no picture" and is reversed only on the last line, so every early return leaves
    // the 1:1 button without a drawing to open.
    NoPicture = true;
    // Whatever an earlier step of this display found missing, this one decides.
    missing_.clear();
    if (!Image1 || !Check1) return;
    const QString name = text(5);
    if (!Check1->isChecked()) {
        Image1->clearPicture();
        return;
    }
    Image1->clearPicture();
    // A name that fails this test leaves the preview empty without a message. Only a bitmap name
    // with no file behind it is reported.
    if (!EndsInBmp(name)) return;
    const QString path = PicturePath(PictureFolder, name);
    // isFile() is false for a folder of that name as well as for a missing file.
    if (!QFileInfo(path).isFile()) {
        reportMissingLater(MissingPreviewText(PictureFolder, name));
        return;
    }
    // A file that is no readable bitmap shows nothing rather than the previous mark's drawing.
    QImage img;
    if (!img.load(path)) return;
    Image1->setPicture(img);
    NoPicture = false;
}

void frmМарки::reportMissingLater(const QString &text) {
    // One move runs several display steps (the first activation moves to the last record and back,
    // a save shows the record again): the message tells of the record they end on, once.
    missing_ = text;
    // One timer is enough, because later calls only replace the text. If three steps of one move
    // each miss a file, the user sees the third text. If the last step finds its file,
    // ShowMarkPicture() has cleared the text and nothing appears.
    if (reportQueued_) return;
    reportQueued_ = true;
    // A zero delay runs this once control is back in the event loop, after the display steps of
    // the current move. With this as context, Qt drops the call if the window is destroyed first.
    QTimer::singleShot(0, this, [this] {
        reportQueued_ = false;
        if (missing_.isEmpty()) return;
        // Copied and cleared before the message opens, so that a report arriving while it is on
        // screen is kept and can queue its own timer.
        const QString t = missing_;
        missing_.clear();
        dialogs().message(t);
    });
}

void frmМарки::UpdateControls() {
    if (!CmdОбзор) {
        RecordWindowBase::UpdateControls();
        return;
    }
    const bool editing = isEditing();
    CmdПримечание->setEnabled(true);
    CmdОбзор->setEnabled(editing);
    Check1->setEnabled(!editing);
    // Set before the base call so that the placeholder guard there can still take it away.
    cmdDelete()->setEnabled(!editing);
    // The placeholder guard and the lookup's name box.
    RecordWindowBase::UpdateControls();
    // Last, so that the outcome of the latest ShowMarkPicture() decides, whatever the base set
    // before.
    cmdРисунок->setEnabled(!NoPicture);
}

void frmМарки::Check1_Click() {
    StatusText.clear();
    display([this] { ShowMarkPicture(); });
    display([this] { UpdateControls(); });
    ShowStatus();
}

void frmМарки::CmdОбзор_Click() {
    // The dialog starts from the picture folder and the name now in the box. ReturnToAppFolder()
    // comes before the test for an empty choice, so it also runs after a cancelled dialog.
    const QString chosen =
        dialogs().openFile(PictureChooserTitle, PictureFolder, PictureChooserFilter, text(5));
    ReturnToAppFolder();
    if (chosen.isEmpty()) return;
    // By name only, its ending in lower case; a name longer than the box is refused.
    if (!forms::PutChosenFileName(textBox(5), chosen)) return;
    // Both calls work from the box's text, so the new drawing can be seen before the record is
    // saved.
    ShowMarkPicture();
    UpdateControls();
}

void frmМарки::cmdРисунок_Click() {
    StatusText.clear();
    auto rs = recordset();
    // The viewer is given the table, the field and the record's key, not the text in the box.
    // Without a current record only the status is renewed.
    if (rs && rs->hasCurrent())
        ShowPictureViewer(QStringLiteral("Марки"), QStringLiteral("Файл"),
                          rs->value(QStringLiteral("Код")).toLongLong());
    ShowStatus();
}

void frmМарки::CmdНормативы_Click() {
    WindowRegistry::instance().open(QStringLiteral("frmНормативы"));
}

void frmМарки::CmdПримечание_Click() {
    forms::FrmПримечание2::open(*this, 4);
}

// references_ works in two steps: it fills the new record here, and newRecordFailed() later asks
// it which table was lacking if the record could not be made.
void frmМарки::setNewRecordDefaults() {
    references_.set(*this);
}

void frmМарки::newRecordFailed(const data::DbError &e) {
    // A table name means that the failure came from a referenced table, which the message then
    // names. An empty answer means some other cause, and the base class handles the error.
    const QString table = references_.lacking(recordset()->database(), e);
    if (table.isEmpty())
        RecordWindowBase::newRecordFailed(e);
    else
        dialogs().message(NoRowsText(table));
}

void frmМарки::cmdUpdate_Click() {
    // Read before the base call, which may end the edit. Only editing before and not editing after
    // counts as a completed save; otherwise the focus and the display stay as the base left them.
    const bool saving = isEditing();
    RecordWindowBase::cmdUpdate_Click();
    if (!saving || isEditing()) return;
    // Stored: the record as it now reads, with the regulation's name from the join.
    Data1_Reposition();
    if (cmdAdd()->isEnabled()) cmdAdd()->setFocus();
}

NORTAP_REGISTER_WINDOW("frmМарки", [](QWidget *p) { return new frmМарки(p); });

} // namespace nortap::directories

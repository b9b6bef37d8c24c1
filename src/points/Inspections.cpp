/*
 * Shows and edits the inspections of the navigator's current point, with a strip of photos under
 * the fields, and narrows the navigator by inspection results. After a move the navigator calls
 * FollowNavigator(), which swaps the record source; Data1_Reposition() reloads the strip and the
 * card's line. The photo handlers work on the record that inspection() reports, and after a change
 * they call ShowPhotos() to rebuild the strip from the database. StatusText is shared program-wide
 * and becomes visible through ShowStatus(). FilterNavigatorByVisits() needs no inspections window:
 * it turns the user's answer into a condition for the navigator's Restrict().
 */
#include "Inspections.h"

#include "data/Inspections.h"
#include "data/Log.h"
#include "data/Schema.h"
#include "data/SilentSteps.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Pictures.h"
#include "forms/core/ProgramValues.h"
#include "points/PictureViewer.h"
#include "points/PointCard.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QPushButton>

namespace nortap::points {

namespace {

// The card's line of the last inspection, after the inspections of its point changed.
void refreshCard() {
    // The card may be closed; then there is no line to bring up to date.
    if (auto *card = frmНортап::find()) card->ShowLastInspection();
}

// The longest side of a thumbnail in pixels; the strip's icon size and height follow from it.
constexpr int ThumbSize = 96;

// A thumbnail read at its small size (a photo of many megapixels is not decoded whole); a null
// icon when the file is not there or not a picture.
QIcon thumbnail(const QString &path) {
    QImageReader r(path);
    r.setAutoTransform(true);
    // size() gives the stored dimensions, before the turn that setAutoTransform applies on
    // reading. The box is square, so the result fits either way: 6000 x 4000 becomes 96 x 64, and
    // a quarter turn makes that 64 x 96. Where the size cannot be told beforehand, the picture is
    // read unscaled.
    QSize size = r.size();
    if (size.isValid()) r.setScaledSize(size.scaled(ThumbSize, ThumbSize, Qt::KeepAspectRatio));
    const QImage img = r.read();
    return img.isNull() ? QIcon() : QIcon(QPixmap::fromImage(img));
}

} // namespace

frmОбследования::frmОбследования(QWidget *parentWindow, QWidget *qtParent)
    : RecordWindowBase(parentWindow, qtParent) {
    using F = forms::FieldDecl;
    // The point has to be known before the record source is built from it below. Without a
    // navigator it stays 0.
    if (auto *nav = frmНавигатор::find()) point_ = nav->CurrentCode();
    // Without an open database hasPhotos_ stays false, which keeps the strip empty and its buttons
    // off.
    if (data::Database *db = data::Database::current()) hasPhotos_ = data::hasPhotos(*db);
    forms::RecordWindowDecl s;
    s.caption = QStringLiteral("Обследования");
    s.source = data::inspectionsOf(point_);
    // The list names given here, "DatСостояния" and "DatОрганизация", are the ones lookupList() is
    // asked for after build(); change them in both places.
    forms::LookupDecl state{QStringLiteral("DBCСостояние"), QStringLiteral("Состояние"),
                            QStringLiteral("DatСостояния"), data::schema::InspectionStates,
                            QStringLiteral("Наименование")};
    forms::LookupDecl organisation{QStringLiteral("DBCОрганизация"), QStringLiteral("Организация"),
                                   QStringLiteral("DatОрганизация"), QStringLiteral("Организации"),
                                   QStringLiteral("Краткое наименование")};
    s.fields = {
        F::date(0, QStringLiteral("Дата:"), QStringLiteral("Дата"), QStringLiteral("MaskEdBox1")),
        F::lookupOf(1, QStringLiteral("Состояние:"), QStringLiteral("Наименование"), state),
        F::lookupOf(2, QStringLiteral("Организация:"), QStringLiteral("Краткое наименование"), organisation),
        {3, QStringLiteral("Обследователь:"), QStringLiteral("Обследователь"), 100},
        {4, QStringLiteral("Внешний знак:"), QStringLiteral("Знак"), 100},
        {5, QStringLiteral("Примечание"), QStringLiteral("Примечание"), 0, forms::FieldKind::Memo},
    };
    // Leads from the date through the fields to the note and then to cmdUpdate. The entries go by
    // control name, so a renamed control needs its new name here too.
    s.enterOrder = {
        {QStringLiteral("MaskEdBox1"), {QStringLiteral("DBCСостояние")}},
        {QStringLiteral("DBCСостояние"), {QStringLiteral("DBCОрганизация")}},
        {QStringLiteral("DBCОрганизация"), {QStringLiteral("txtFields(3)")}},
        {QStringLiteral("txtFields(3)"), {QStringLiteral("txtFields(4)")}},
        {QStringLiteral("txtFields(4)"), {QStringLiteral("txtFields(5)")}},
        {QStringLiteral("txtFields(5)"), {QStringLiteral("cmdUpdate")}},
    };
    // "Новый" stores the inspection at once, of the point and of today, and edits it.
    s.addForm = forms::AddForm::Stored;
    s.keepsParent = false;
    // A new or deleted row may change which inspection is the point's last, so the card's line is
    // read again in both cases.
    s.rowCreated = [](data::Database &, qint64) { refreshCard(); };
    s.rowDeleted = [](data::Database &, qint64) { refreshCard(); };
    // The strip and its buttons are made before build(s), so that layoutTree() and
    // UpdateControls(), which use them, never meet null pointers from there on.
    lstФотографии = new QListWidget(this);
    lstФотографии->setObjectName(QStringLiteral("lstФотографии"));
    lstФотографии->setAccessibleName(QStringLiteral("Фотографии обследования"));
    lstФотографии->setViewMode(QListView::IconMode);
    lstФотографии->setFlow(QListView::LeftToRight);
    lstФотографии->setWrapping(false);
    lstФотографии->setMovement(QListView::Static);
    lstФотографии->setIconSize(QSize(ThumbSize, ThumbSize));
    // Room for the icon and three lines of text, as a missing file adds a second line to the name.
    // With a font height of 16 this is 96 + 48 = 144 pixels.
    lstФотографии->setFixedHeight(ThumbSize + 3 * fontMetrics().height());
    lstФотографии->setToolTip(QStringLiteral("Двойной щелчок или Enter: фотография в натуральную величину"));
    cmdФотоДобавить = new QPushButton(QStringLiteral("Добавить фото..."), this);
    cmdФотоДобавить->setObjectName(QStringLiteral("cmdФотоДобавить"));
    cmdФотоУдалить = new QPushButton(QStringLiteral("Удалить фото"), this);
    cmdФотоУдалить->setObjectName(QStringLiteral("cmdФотоУдалить"));
    build(s);
    // Connected after build(), so nothing that happens to the strip while the window is being
    // built reaches these handlers.
    connect(cmdФотоДобавить, &QPushButton::clicked, this, [this] { cmdФотоДобавить_Click(); });
    connect(cmdФотоУдалить, &QPushButton::clicked, this, [this] { cmdФотоУдалить_Click(); });
    connect(lstФотографии, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { OpenPhoto(lstФотографии->row(item)); });
    // Whether a photo can be deleted depends on the strip's current item, so the buttons are set
    // again whenever it changes.
    connect(lstФотографии, &QListWidget::currentRowChanged, this, [this] { UpdateControls(); });
    if (auto *l = lookupList(QStringLiteral("DatОрганизация"))) l->setCaption(QStringLiteral("Организации"));
    if (auto *l = lookupList(QStringLiteral("DatСостояния"))) l->setCaption(QStringLiteral("Состояния"));
    showCaption();
}

forms::layouts::Node frmОбследования::layoutTree() {
    using namespace forms::layouts;
    auto *label = new QLabel(QStringLiteral("&Фотографии:"), this);
    // The buddy makes the label's Alt shortcut put the focus on the strip, which has no shortcut
    // of its own.
    label->setBuddy(lstФотографии);
    // The base class's tree must hold a node named "fields": the result of find() is used without
    // a check.
    Node tree = RecordWindowBase::layoutTree();
    // The photographs below the inspection's fields.
    tree.find(QStringLiteral("fields"))
        ->add(label)
        .add(lstФотографии)
        .add(Row{cmdФотоДобавить, cmdФотоУдалить, Stretch{}});
    return tree;
}

qint64 frmОбследования::inspection() const {
    try {
        // 0 stands for no inspection, whether there is no record set, no current row or a failed
        // reading. Callers test for it before they touch photos.
        if (auto rs = recordset(); rs && rs->hasCurrent())
            return rs->value(QStringLiteral("Код")).toLongLong();
    } catch (const data::DbError &e) {
        NORTAP_PASSED_OVER(::nortap::log::points, Display, e);
    }
    return 0;
}

void frmОбследования::ShowPhotos() {
    // Cleared before anything can return or fail, so the photos of the inspection shown before
    // never stay under another one.
    lstФотографии->clear();
    const qint64 key = inspection();
    data::Database *db = data::Database::current();
    if (!key || !db || !hasPhotos_) return;
    std::vector<data::InspectionPhoto> photos;
    try {
        photos = data::photosOf(*db, key);
    } catch (const data::DbError &e) {
        NORTAP_PASSED_OVER(::nortap::log::points, Display, e);
        return;
    }
    // Photo rows hold a file name; the folder comes from the point, so point_ must already be that
    // of the inspection shown.
    const QString folder = PhotoFolder(point_);
    QStringList missing;
    for (const data::InspectionPhoto &p : photos) {
        const QString path = PicturePath(folder, p.file);
        auto *item = new QListWidgetItem(p.name, lstФотографии);
        // The item carries what the other handlers need: the photo's key for deleting and opening,
        // and the file name in the tooltip, which the delete question quotes.
        item->setData(Qt::UserRole, p.key);
        item->setToolTip(p.file);
        // The item keeps its key even without a file, so such a photo can still be removed from
        // the inspection.
        if (!QFileInfo(path).isFile()) {
            // Said, and the rest shown: a file removed by hand spoils no inspection.
            item->setText(p.name + QStringLiteral("\n(нет файла)"));
            missing << p.file;
            continue;
        }
        item->setIcon(thumbnail(path));
    }
    // With every file in place StatusText is left as it was, so a message set by someone else is
    // not wiped here.
    if (!missing.isEmpty()) {
        StatusText = MissingPhotoText(folder, missing.join(QStringLiteral(", ")));
        ShowStatus();
    }
}

void frmОбследования::cmdФотоДобавить_Click() {
    const qint64 key = inspection();
    data::Database *db = data::Database::current();
    if (!key || !db) return;
    // Drops an older message, so that the ShowStatus() at the end shows either nothing or what
    // ShowPhotos() has to say about missing files.
    StatusText.clear();
    const QString chosen = dialogs().openFile(PhotoChooserTitle, PictureFolder, PhotoChooserFilter);
    // Runs before the test for a cancelled choice, so it happens whichever way the dialog ended.
    ReturnToAppFolder();
    if (chosen.isEmpty()) return;
    // The copy comes before the row: if it fails, no row is stored that names a file the folder
    // does not have.
    const CopiedPhoto copied = CopyPhotoIn(chosen, point_);
    if (copied.file.isEmpty()) {
        dialogs().message(copied.error, {}, Icon::Warning);
        return;
    }
    try {
        data::addPhoto(*db, key, copied.file);
    } catch (const data::DbError &e) {
        dialogs().message(QStringLiteral("Фотография не добавлена:\n") + e.text(), {}, Icon::Warning);
        return;
    }
    ShowPhotos();
    // Takes the last item for the one just added, which relies on the order in which photosOf()
    // returns the photos. An empty strip gives row -1, that is, no current item.
    lstФотографии->setCurrentRow(lstФотографии->count() - 1);
    ShowStatus();
}

void frmОбследования::cmdФотоУдалить_Click() {
    QListWidgetItem *item = lstФотографии->currentItem();
    data::Database *db = data::Database::current();
    if (!item || !db) return;
    // The file stays: the same picture may be another inspection's photo too.
    if (!dialogs().ask(QStringLiteral("Удалить фотографию «") + item->toolTip() +
                       QStringLiteral("» из обследования ?")))
        return;
    // Taken now, because ShowPhotos() clears the list and deletes the item that the pointer refers
    // to.
    const int row = lstФотографии->row(item);
    try {
        db->deleteRow(data::schema::InspectionPhotos, item->data(Qt::UserRole).toLongLong());
    } catch (const data::DbError &e) {
        dialogs().message(QStringLiteral("Фотография не удалена:\n") + e.text(), {}, Icon::Warning);
        return;
    }
    ShowPhotos();
    // The selection stays at the same place or moves to the new last photo: deleting row 2 of
    // three leaves two, and min(2, 1) selects row 1. After the only photo is gone, min(0, -1)
    // selects none.
    lstФотографии->setCurrentRow(std::min(row, lstФотографии->count() - 1));
}

void frmОбследования::OpenPhoto(int row) {
    // item() returns null for a row outside the strip, -1 included.
    QListWidgetItem *item = lstФотографии->item(row);
    if (!item) return;
    // The viewer gets the source of all the inspection's photos and the key of the one to open.
    frmРисунок::ShowPhotos(data::photosSource(inspection()), PhotoFolder(point_),
                           item->data(Qt::UserRole).toLongLong());
}

void frmОбследования::showCaption() {
    QString name;
    if (auto *card = frmНортап::find())
        if (card->text(0).size()) name = card->text(0);
    setWindowTitle(name.isEmpty() ? QStringLiteral("Обследования")
                                  : QStringLiteral("Обследования нортапа '") + name + QLatin1Char('\''));
}

void frmОбследования::FollowNavigator(qint64 code) {
    // A move in the middle of an edit would put the entries on another point.
    if (code == point_ || isEditing()) return;
    // Set before the refresh, since the reposition that follows makes ShowPhotos() build its
    // folder from point_.
    point_ = code;
    Data1()->setRecordSource(data::inspectionsOf(code));
    Data1()->refresh();
    showCaption();
}

void frmОбследования::Data1_Reposition() {
    // The base class goes first; the strip and the card's line are then brought to the new record.
    RecordWindowBase::Data1_Reposition();
    ShowPhotos();
    refreshCard();
}

void frmОбследования::UpdateControls() {
    RecordWindowBase::UpdateControls();
    // Without a point nothing can be inspected.
    if (!point_) cmdAdd()->setEnabled(false);
    // The pointer is null until the constructor has made the buttons, and there is nothing to
    // switch before that.
    if (!cmdФотоДобавить) return;
    const bool photos = hasPhotos_ && inspection() != 0;
    cmdФотоДобавить->setEnabled(photos);
    cmdФотоУдалить->setEnabled(photos && lstФотографии->currentItem());
}

void frmОбследования::setNewRecordDefaults() {
    RecordWindowBase::setNewRecordDefaults();
    // The new row belongs to the point by this value; without it the inspection would not be tied
    // to the point shown. The date is stored with the time 00:00.
    recordset()->setValue(QStringLiteral("Точка"), point_);
    recordset()->setValue(QStringLiteral("Дата"), QDateTime(QDate::currentDate(), QTime(0, 0)));
}

bool FilterNavigatorByVisits() {
    const QString caption = QStringLiteral("Отбор по обследованиям");
    // Uses the open navigator and opens one otherwise, so the command also works with the
    // navigator closed.
    frmНавигатор *nav = frmНавигатор::find();
    if (!nav) nav = frmНавигатор::open();
    data::Database *db = data::Database::current();
    if (!nav || !db) return false;
    if (!data::hasInspections(*db)) {
        dialogs().message(QStringLiteral("В этой базе данных нет обследований: обновите её."), caption);
        return false;
    }
    const int choice =
        dialogs().choose(QStringLiteral("Какие точки оставить в навигаторе?"), caption,
                         {QStringLiteral("Не &обследованные с даты"),
                          QStringLiteral("&Не найденные или утраченные"), QStringLiteral("Отмена")});
    std::optional<data::Condition> filter;
    QString why;
    if (choice == 0) {
        // Offers the day five years back; from 29.02 Qt steps to 28.02 when that year has no such
        // day.
        const QString initial = QDate::currentDate().addYears(-5).toString(QStringLiteral("dd.MM.yyyy"));
        const auto answer =
            dialogs().input(QStringLiteral("Не обследованные с даты (дд.мм.гггг):"), caption, initial);
        if (!answer) return false;
        // The parsing also rejects days that do not exist, such as 31.02.2020, and the navigator
        // then stays as it was.
        const QDate since = QDate::fromString(answer->trimmed(), QStringLiteral("dd.MM.yyyy"));
        if (!since.isValid()) {
            dialogs().message(QStringLiteral("Дата «") + answer->trimmed() +
                                  QStringLiteral("» не понята: введите её как дд.мм.гггг."),
                              caption, Icon::Warning);
            return false;
        }
        filter = data::notInspectedSince(since);
        why = QStringLiteral("В списке только точки, не обследованные с ") +
              since.toString(QStringLiteral("dd.MM.yyyy"));
    } else if (choice == 1) {
        filter = data::lastStateIn({QStringLiteral("не найден"), QStringLiteral("утрачен")});
        why = QStringLiteral("В списке только точки, при последнем обследовании не найденные или утраченные");
    } else {
        // Reached by the third button and by any other answer, so filter always has a value when
        // it is used below.
        return false;
    }
    // The busy pointer is taken back on both ways out. On failure that comes before the message,
    // so the user does not answer it under a busy pointer.
    forms::MousePointer(true);
    try {
        nav->Restrict(*filter, why);
    } catch (const data::DbError &e) {
        forms::MousePointer(false);
        dialogs().message(e.text(), caption, Icon::Warning);
        return false;
    }
    forms::MousePointer(false);
    return true;
}

// The navigator looks the window up under this very name to call FollowNavigator(), so the two
// strings must agree.
NORTAP_REGISTER_WINDOW("frmОбследования", [](QWidget *p) { return new frmОбследования(p); });

} // namespace nortap::points

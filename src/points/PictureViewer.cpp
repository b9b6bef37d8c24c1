/*
 * Shows the picture file named by a database record in a scrollable view, for sketches and for
 * photos. showOn loads the record set and binds the text boxes; a move in the set then runs
 * Просмотр, which reads the file name from the box, loads the picture into the hidden Picture1 and
 * lays out the scroll bars. PaintViewport copies the part they point at into Picture2.
 * ViewerArmed, shared and not held per window, keeps Просмотр idle until the fields are bound.
 * Messages gather in StatusText, also shared, and wait there until ShowStatus is called.
 */
#include "PictureViewer.h"

#include "data/Log.h"
#include "data/SilentSteps.h"

#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Pictures.h"
#include "forms/core/ProgramValues.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <cmath>

namespace nortap::points {

NORTAP_REGISTER_WINDOW("frmРисунок", [](QWidget *parent) { return new frmРисунок(parent); });

namespace {
// Where the picture window starts; the rest of the layout follows from the window's size.
constexpr int ViewLeftTwips = 120;
// Leaves room for the controls above: the record bar ends at 580 + 360 = 940 twips.
constexpr int ViewTopTwips = 1100;
} // namespace

// ---- PictureBox ------------------------------------------------------------------------------

PictureBox::PictureBox(QWidget *parent) : QWidget(parent) {}

double PictureBox::dpiX() const {
    return logicalDpiX();
}
double PictureBox::dpiY() const {
    return logicalDpiY();
}

// The old picture is dropped first, so after a failure the image is null, and PaintViewport takes
// that as nothing to draw.
bool PictureBox::LoadPicture(const QString &path) {
    picture = QImage();
    if (!QFileInfo(path).isFile()) return false;
    QImage img(path);
    if (img.isNull()) return false;
    picture = img.convertToFormat(QImage::Format_RGB32);
    // Resizes the widget to the picture's pixels, without scaling.
    if (autoSize) resize(picture.size());
    return true;
}

// Makes a new drawing of the widget's present size and leaves `picture` alone. The size is at
// least 1 by 1 because an empty image cannot be painted on, and the view can shrink to 0.
void PictureBox::Cls() {
    drawing = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    drawing.fill(palette().color(QPalette::Window));
    update();
}

// Cls replaces the image, so the old one is held and painted back at the top left: a smaller
// widget cuts it, a larger one shows background around it.
void PictureBox::resizeEvent(QResizeEvent *) {
    QImage kept = drawing;
    Cls();
    if (!kept.isNull()) {
        QPainter p(&drawing);
        p.drawImage(0, 0, kept);
    }
}

// Copies `drawing` to the screen and nothing else; whoever paints into `drawing` must call
// update() for it to be seen.
void PictureBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    if (!drawing.isNull()) p.drawImage(0, 0, drawing);
}

// ---- frmРисунок -------------------------------------------------------------------------------

frmРисунок::frmРисунок(QWidget *) : QWidget(nullptr) {
    setWindowTitle(QStringLiteral("Рисунок"));
    const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    // The layout is given in twips, 1440 to the inch: at 96 dpi 1500 twips become 100 pixels.
    auto tw = [dpi](int twips) { return int(std::lround(TwipsToPixels(twips, dpi))); };

    Label1 = new QLabel(QStringLiteral("Имя:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(tw(120), tw(150), tw(500), tw(300));
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("txtFields(1)"));
    name_->setReadOnly(true);
    name_->setMaxLength(50);
    name_->setGeometry(tw(640), tw(120), tw(3000), tw(330));
    file_ = new QLineEdit(this);
    file_->setObjectName(QStringLiteral("txtFields(2)"));
    file_->setReadOnly(true);
    file_->setMaxLength(50);
    file_->setGeometry(tw(3740), tw(120), tw(3000), tw(330));
    Label1->setBuddy(name_);
    file_->setAccessibleName(QStringLiteral("Файл рисунка"));
    CmdОбзор = new QPushButton(QStringLiteral("Файл"), this);
    CmdОбзор->setObjectName(QStringLiteral("CmdОбзор"));
    CmdОбзор->setEnabled(false);
    CmdОбзор->setGeometry(tw(6840), tw(100), tw(800), tw(370));
    Command1 = new QPushButton(QStringLiteral("Редактировать"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    cmdRefresh_ = new QPushButton(QStringLiteral("Обновить"), this);
    cmdRefresh()->setObjectName(QStringLiteral("cmdRefresh"));
    // The buttons keep their places but never get narrower than their captions.
    int left = tw(7700);
    // The second button starts where the first really ends. At 96 dpi the first begins at 513 and
    // is 100 wide, so the next is at 617; a caption needing 130 moves it to 647.
    for (auto [b, width] : {std::pair{Command1, tw(1500)}, std::pair{cmdRefresh(), tw(1200)}}) {
        const int w = std::max(width, b->sizeHint().width());
        b->setGeometry(left, tw(100), w, tw(370));
        left += w + tw(60);
    }

    data1_ = new data::DataControl(this);
    Data1()->setObjectName(QStringLiteral("Data1"));
    data1Bar_ = new forms::DataBar(Data1(), this);
    Data1Bar()->setObjectName(QStringLiteral("Data1"));
    Data1Bar()->setGeometry(tw(120), tw(580), tw(4200), tw(360));
    // The bindings start without a field, because the file's column depends on the caller; showOn
    // names both fields once the set has rows.
    nameBinding_ = std::make_unique<TextBinding>(name_, QString(), false);
    fileBinding_ = std::make_unique<TextBinding>(file_, QString(), false);
    Data1()->bind(nameBinding_.get());
    Data1()->bind(fileBinding_.get());

    Picture1 = new PictureBox(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->autoSize = true;
    // Stays hidden: it holds the whole picture, and Picture2 displays the part in view.
    Picture1->hide();
    Picture2 = new PictureBox(this);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    Picture2->move(tw(ViewLeftTwips), tw(ViewTopTwips));
    Picture2->hide();
    HScroll1 = new QScrollBar(Qt::Horizontal, this);
    HScroll1->setObjectName(QStringLiteral("HScroll1"));
    HScroll1->hide();
    VScroll1 = new QScrollBar(Qt::Vertical, this);
    VScroll1->setObjectName(QStringLiteral("VScroll1"));
    VScroll1->hide();
    Picture2->setAccessibleName(QStringLiteral("Рисунок"));
    HScroll1->setAccessibleName(QStringLiteral("Прокрутка по горизонтали"));
    VScroll1->setAccessibleName(QStringLiteral("Прокрутка по вертикали"));
    for (QScrollBar *b : {HScroll1, VScroll1}) {
        // Set before the signal is connected, so no painting starts during construction.
        b->setRange(0, 0);
        b->setSingleStep(1);
        connect(b, &QScrollBar::valueChanged, this, [this] { PaintViewport(); });
    }

    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    // A viewer is left with Esc; the card it was opened from stays as it was.
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Esc answers while the focus is inside this viewer, so other windows of the program keep
    // their own Esc.
    esc->setContext(Qt::WidgetWithChildrenShortcut);
    connect(esc, &QShortcut::activated, this, [this] {
        // Inside an MDI area the frame is what has to be closed, together with its content.
        if (QMdiSubWindow *f = WindowRegistry::frameOf(this))
            f->close();
        else
            close();
    });
    connect(cmdRefresh(), &QPushButton::clicked, this, [this] { cmdRefresh_Click(); });
    connect(Data1(), &data::DataControl::repositioned, this, [this] { Просмотр(); });
    connect(Data1(), &data::DataControl::dataError, this,
            [this](int n, const QString &t, bool *s) { Data1_Error(n, t, s); });
    // A move of the record bar shows what its display had to say.
    connect(Data1(), &data::DataControl::validate, this, [](int, bool *) { StatusText.clear(); });
    using A = data::DataControl::Action;
    // Просмотр stores its message without showing it, so a click on the record bar needs this step
    // to bring it out.
    for (A a : {A::MoveFirst, A::MovePrevious, A::MoveNext, A::MoveLast})
        connect(Data1Bar()->button(a), &QToolButton::clicked, this, [] { ShowStatus(); });
    // Has to come before Form_Load, which uses the width to centre the window.
    resize(tw(11000), tw(8000));
    Form_Load();
}

// The bindings are freed as members right after this body, while data1_, a child widget's object,
// lives until the QWidget base is destroyed. Unbinding here keeps it from holding dangling
// pointers in between.
frmРисунок::~frmРисунок() {
    Data1()->unbind(nameBinding_.get());
    Data1()->unbind(fileBinding_.get());
}

// Any index other than 1 and 2 gives null.
QLineEdit *frmРисунок::txtFields(int i) const {
    return i == 1 ? name_ : i == 2 ? file_ : nullptr;
}

// Centres the window across the screen at its top edge. Disarming here means that a newly built
// viewer loads nothing until showOn has bound its fields.
void frmРисунок::Form_Load() {
    if (QScreen *s = QApplication::primaryScreen()) move((s->availableGeometry().width() - width()) / 2, 0);
    ViewerArmed = false;
}

// For sketches: the column with the file name is the caller's choice, and the folder stays empty.
frmРисунок *frmРисунок::ShowFor(const QString &table, const QString &fileField, qint64 code) {
    return showOn(data::RecordSource::table(table), fileField, code, {}, false);
}

// For photos: the column is fixed, the folder comes from the caller, and names need not end in
// .bmp.
frmРисунок *frmРисунок::ShowPhotos(const data::RecordSource &source, const QString &folder, qint64 code) {
    return showOn(source, QStringLiteral("Файл"), code, folder, true);
}

// Returns null when the window cannot be opened as this type. Any other result means that the
// viewer is open, not that a picture is shown: the set may be empty, or a database error may have
// been logged.
frmРисунок *frmРисунок::showOn(const data::RecordSource &source, const QString &fileField, qint64 code,
                               const QString &folder, bool photos) {
    StatusText.clear();
    auto *w = dynamic_cast<frmРисунок *>(WindowRegistry::instance().open(windowName()));
    if (!w) return nullptr;
    // Просмотр reads both values, so they must be in place before the refresh can reposition the
    // set.
    w->folder_ = folder;
    w->photos_ = photos;
    w->Command1->setEnabled(!photos);
    // A display box cuts what it is given to its limit: a photo's name may be longer than a sketch's.
    w->file_->setMaxLength(photos ? 255 : 50);
    if (QMdiSubWindow *sub = WindowRegistry::frameOf(w))
        sub->showMaximized();
    else
        w->showMaximized();
    try {
        w->Data1()->setRecordSource(source);
        if (w->Data1()->refresh()) {
            auto rs = w->Data1()->recordset();
            // With no rows the fields stay unbound and the viewer is not armed here.
            if (rs && rs->totalCount() > 0) {
                w->nameBinding_->setDataField(QStringLiteral("Имя"));
                w->fileBinding_->setDataField(fileField);
                rs->moveFirst();
                // Armed between the two moves: in a newly built window moveFirst loads no file,
                // and the search for the asked record does.
                ViewerArmed = true;
                rs->findFirst(data::Condition::compare(QStringLiteral("Код"), data::Condition::Op::Eq, code));
            }
        }
    } catch (const data::DbError &e) {
        NORTAP_PASSED_OVER(::nortap::log::points, PictureDisplay, e);
    }
    ShowStatus();
    return w;
}

// Runs on a record move, a resize and a refresh, and does the whole job each time: picks the name,
// loads the file, lays out the view and paints it. Its one message is for a missing file, and
// showing that is left to the caller.
void frmРисунок::Просмотр() {
    if (!ViewerArmed) return;
    QString name = file_->text().trimmed();
    // A sketch without a name in the box is looked up in the record's Кроки field. If that read
    // fails, the error is logged and the name stays empty, which leads to the blank view.
    if (name.isEmpty() && !photos_) {
        try {
            if (auto rs = Data1()->recordset(); rs && rs->hasCurrent()) {
                const QVariant v = rs->value(QStringLiteral("Кроки"));
                if (!v.isNull() && !v.toString().isEmpty()) name = v.toString();
            }
        } catch (const data::DbError &e) {
            NORTAP_PASSED_OVER(::nortap::log::points, PictureDisplay, e);
        }
    }
    const double dpiX = Picture2->dpiX() > 0 ? Picture2->dpiX() : 96;
    const double dpiY = Picture2->dpiY() > 0 ? Picture2->dpiY() : 96;
    // Photos come in any format; sketches are bitmaps.
    if (photos_ ? !name.isEmpty() : EndsInBmp(name)) {
        // An earlier record may have hidden these; the bars that are not needed are hidden again
        // further down.
        Picture2->show();
        HScroll1->show();
        VScroll1->show();
        Picture1->Cls();
        Picture2->Cls();
        Picture1->LoadPicture(PicturePath(folder(), name));

        // The margins include the view's own offset: of 400 twips 120 lie to the left, and of 1600
        // twips 1100 lie above. At 96 dpi a window of 733 by 533 pixels gets a view of 706 by 426.
        // A very small window gives 0, never a negative size.
        const int w = std::max(0, width() - int(std::lround(TwipsToPixels(400, dpiX))));
        const int h = std::max(0, height() - int(std::lround(TwipsToPixels(1600, dpiY))));
        Picture2->resize(w, h);
        const QRect p2 = Picture2->geometry();
        const int sbw = VScroll1->sizeHint().width();
        const int sbh = HScroll1->sizeHint().height();
        // The bars lie over the right and bottom edges of the view, each shortened by the other's
        // thickness so that they do not overlap in the corner.
        VScroll1->setGeometry(p2.left() + p2.width() - sbw, p2.top(), sbw, std::max(0, p2.height() - sbh));
        HScroll1->setGeometry(p2.left(), p2.top() + p2.height() - sbh, std::max(0, p2.width() - sbw), sbh);

        // Both sizes go in as centimetres, the unit in which the bars count. After a failed load
        // the picture's size is 0 by 0.
        const ScrollLayout l = LayoutScrollBars(
            QSizeF(PixelsToCm(Picture1->picture.width(), dpiX), PixelsToCm(Picture1->picture.height(), dpiY)),
            QSizeF(PixelsToCm(p2.width(), dpiX), PixelsToCm(p2.height(), dpiY)));
        // A bar whose maximum is below 1 has nothing to scroll: it stays at 0.
        HScroll1->setMaximum(std::max(0, l.hMax));
        // Lowering a maximum below the present value moves the bar and so already paints through
        // valueChanged; the call at the end of this branch covers the case where no value changed.
        VScroll1->setMaximum(std::max(0, l.vMax));
        // The bar that remains takes over the corner left for the hidden one.
        if (!l.hVisible) {
            HScroll1->hide();
            VScroll1->resize(sbw, p2.height());
        }
        if (!l.vVisible) {
            VScroll1->hide();
            HScroll1->resize(p2.width(), sbh);
        }
        HScroll1->setPageStep(std::max(1, l.hLarge));
        VScroll1->setPageStep(std::max(1, l.vLarge));
        // The bars are siblings of Picture2, not its children, so they must be raised to be seen
        // above it.
        HScroll1->raise();
        VScroll1->raise();
        PaintViewport();
        // Puts the focus inside the viewer, which the Esc shortcut depends on.
        file_->setFocus();
    } else {
        // Dropping the picture keeps a later PaintViewport from drawing the previous record's
        // image.
        Picture1->picture = QImage();
        Picture1->Cls();
        Picture2->Cls();
        // Nothing to scroll over when no bitmap is shown.
        HScroll1->hide();
        VScroll1->hide();
    }
    update();
    // Checked after both branches, so a sketch name that is not a bitmap is also reported when its
    // file is missing.
    if (!name.isEmpty() && !QFileInfo::exists(PicturePath(folder(), name)))
        StatusText = MissingViewerText(name);
}

// Cls comes first because it also gives the drawing the view's present size, even when the resize
// event has not arrived yet.
void frmРисунок::PaintViewport() {
    Picture2->Cls();
    if (Picture1->picture.isNull()) return;
    const double dpiX = Picture2->dpiX() > 0 ? Picture2->dpiX() : 96;
    const double dpiY = Picture2->dpiY() > 0 ? Picture2->dpiY() : 96;
    // A bar's value is whole centimetres: 3 at 96 dpi puts the origin at 113 pixels.
    const QPoint origin(int(std::lround(CmToPixels(HScroll1->value(), dpiX))),
                        int(std::lround(CmToPixels(VScroll1->value(), dpiY))));
    // Cuts the view to what the picture has: with an origin of 113, a view 706 wide and a picture
    // 800 wide, 687 columns are copied and the rest stays background.
    const QRect source = QRect(origin, Picture2->size()).intersected(Picture1->picture.rect());
    if (source.isEmpty()) return;
    QPainter p(&Picture2->drawing);
    p.drawImage(source.topLeft() - origin, Picture1->picture, source);
    p.end();
    Picture2->update();
}

// Does nothing without an open database. The view is not reloaded here; cmdRefresh_Click reads the
// file again.
void frmРисунок::Command1_Click() {
    if (data::Database *db = data::Database::current()) EditPicture(*db, file_->text());
}

// The old text is cleared first because Просмотр sets a message for a missing file but does not
// remove one.
void frmРисунок::cmdRefresh_Click() {
    StatusText.clear();
    Просмотр();
    ShowStatus();
}

void frmРисунок::Data1_Error(int, const QString &text, bool *suppress) {
    dialogs().message(QStringLiteral("Data error event hit err:") + text);
    if (suppress) *suppress = true;
}

// A full Просмотр and not just a repaint, because the view's size, the bars and their maxima all
// follow from the window's size. It also reads the file again.
void frmРисунок::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    Просмотр();
}

// Windows outside this folder (the mark types) reach the viewer through the pictures interface.
static const bool viewerOpenerSet = [] {
    // Runs during static initialisation; the bool exists so that the call can stand as an
    // initialiser. The opener drops ShowFor's result, so its callers do not learn whether a window
    // opened.
    setPictureViewerOpener([](const QString &table, const QString &fileField, qint64 code) {
        frmРисунок::ShowFor(table, fileField, code);
    });
    return true;
}();

} // namespace nortap::points

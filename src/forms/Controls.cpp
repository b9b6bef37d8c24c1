/*
 * Turns stored values into what the record windows' widgets show and turns the user's edits back
 * into values to store. A bound control's showValue fills the widget and notes what it put there;
 * isModified compares the widget with that note, and editedValue yields the value to write, null
 * where a text is empty. LookupCombo also listens to a second DataControl, whose rows supply its
 * names and keys. DataBar sends clicks to its DataControl and takes caption and enabled state back
 * through signals. Text and date boxes share one style object tied to the application, so the
 * QApplication must exist before the first of them.
 */
#include "Controls.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QScrollBar>
#include <QStyleOptionFrame>

#include "data/Secrecy.h"
#include "forms/core/Pictures.h"
#include "forms/core/ProgramValues.h"

namespace nortap::forms {

// Only the variant's own type counts: a QDateTime loses its time of day, and a string that spells
// a date still gives the empty mask.
QString dateMaskText(const QVariant &v) {
    QDate d;
    if (v.typeId() == QMetaType::QDate)
        d = v.toDate();
    else if (v.typeId() == QMetaType::QDateTime)
        d = v.toDateTime().date();
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : EmptyDateMask;
}

// The empty mask gives an invalid date too, so a caller that must tell empty from wrong compares
// with EmptyDateMask first, as markDate does.
QDate dateFromMask(const QString &text) {
    return QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
}

bool BoundControl::writesBack() const {
    if (!writes_) return false;
    // The cast goes sideways from the binding to the widget half of the same object. A widget not
    // shown yet also reports isHidden, so the explicit show/hide attribute is asked as well;
    // without it a control would not write before its window first appears.
    const auto *w = dynamic_cast<const QWidget *>(this);
    return !(w && w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide));
}

// ---- the boxes' style -------------------------------------------------------------------------

void BoxStyle::drawPrimitive(PrimitiveElement pe, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const {
    const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    // The copy is made for an upright, unscaled line edit panel only. Other primitives, an empty
    // rectangle (no pixmap to draw on) and a transformed painter go straight to the base style.
    if (pe != PE_PanelLineEdit || !frame || option->rect.isEmpty() || !painter->transform().isIdentity()) {
        QProxyStyle::drawPrimitive(pe, option, painter, widget);
        return;
    }
    // Two boxes share a picture only when all these agree. Whatever changes the look has to be in
    // the key, or one box is painted with another's frame; focus, for instance, comes in through
    // the state flags. The position is left out on purpose, since the picture is drawn at the
    // origin.
    const QString key = QStringLiteral("nortap-box-%1x%2-%3-%4-%5-%6-%7-%8-%9")
                            .arg(option->rect.width())
                            .arg(option->rect.height())
                            .arg(int(option->state))
                            .arg(option->palette.cacheKey())
                            .arg(frame->lineWidth)
                            .arg(frame->midLineWidth)
                            .arg(int(frame->features))
                            .arg(int(option->direction))
                            .arg(dpr);
    QPixmap drawn;
    if (!QPixmapCache::find(key, &drawn)) {
        // The pixmap is sized in device pixels and drawn in logical ones: a 100x20 box at ratio
        // 1.5 takes 150x30 pixels, so the frame stays sharp.
        drawn = QPixmap(option->rect.size() * dpr);
        drawn.setDevicePixelRatio(dpr);
        // A new pixmap's content is undefined, and pixels the frame does not cover must let the
        // background through.
        drawn.fill(Qt::transparent);
        QStyleOptionFrame at(*frame);
        at.rect = QRect(QPoint(0, 0), option->rect.size());
        QPainter p(&drawn);
        QProxyStyle::drawPrimitive(pe, &at, &p, widget);
        // Painting must end before the cache takes its copy of the pixmap.
        p.end();
        QPixmapCache::insert(key, drawn);
    }
    painter->drawPixmap(option->rect.topLeft(), drawn);
}

// QWidget::setStyle takes no ownership, so one object can serve all boxes; as a child of qApp it
// is deleted with the application.
QStyle *BoxStyle::instance() {
    static BoxStyle *s = [] {
        auto *st = new BoxStyle;
        st->setParent(qApp);
        return st;
    }();
    return s;
}

// ---- text boxes ------------------------------------------------------------------------------

TextBox::TextBox(const QString &field, QWidget *parent) : QLineEdit(parent), BoundControl(field) {
    setStyle(BoxStyle::instance());
    // Each edit fits the limit anew, so the extra room of an overlong value shrinks as the user
    // deletes.
    connect(this, &QLineEdit::textChanged, this, [this] { fitLimit(); });
}

// Zero or less means no limit.
void TextBox::setLimit(int characters) {
    limit_ = characters;
    fitLimit();
}

// With limit 10 and a stored text of 14 characters the maximum is 14; cut to 11 it becomes 11, and
// at 8 characters it is back to 10. The maximum is never below the present length, so setting it
// cuts nothing.
void TextBox::fitLimit() {
    // The room left: the limit, or what the box holds where that is longer.
    constexpr int Unlimited = 32767;
    setMaxLength(limit_ > 0 ? std::max(limit_, int(text().size())) : Unlimited);
}

void TextBox::setWholeText(const QString &s) {
    // The limit is lifted first because setText cuts to the maximum in force. The closing fitLimit
    // is needed when the text is the same, as textChanged is not emitted then.
    setMaxLength(32767);
    setText(s);
    fitLimit();
}

void TextBox::showValue(const QVariant &v) {
    // The qualified name is needed: QLineEdit has a displayText of its own, which would hide the
    // free function.
    shown_ = forms::displayText(v);
    // The same text again repaints the box for nothing (many fields are alike from point to point).
    if (text() != shown_ || hasSelectedText()) setWholeText(shown_);
    // setText leaves the cursor at the end, which would scroll a long value out of its beginning.
    if (cursorPosition() != 0) setCursorPosition(0);
}

QVariant TextBox::editedValue() const {
    if (text().isEmpty()) return QVariant();
    return text();
}

MemoBox::MemoBox(const QString &field, QWidget *parent) : QPlainTextEdit(parent), BoundControl(field) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves to the next control, so it cannot be typed into a note.
    setTabChangesFocus(true);
}

void MemoBox::showValue(const QVariant &v) {
    shown_ = forms::displayText(v);
    // An edit's undo history belongs to the value it edited: the same text shown again starts afresh.
    if (toPlainText() != shown_ || textCursor().hasSelection() || document()->isUndoAvailable() ||
        document()->isRedoAvailable()) {
        // This also drops the selection and the undo history and puts the cursor at the start, so
        // nothing is left to do.
        setPlainText(shown_);
        return;
    }
    // The same note: shown from its start, as a new one is, without laying it out again.
    if (textCursor().position() != 0) moveCursor(QTextCursor::Start);
    verticalScrollBar()->setValue(0);
}

QVariant MemoBox::editedValue() const {
    const QString s = toPlainText();
    if (s.isEmpty()) return QVariant();
    return s;
}

MaskedDateBox::MaskedDateBox(const QString &field, QWidget *parent) : QLineEdit(parent), BoundControl(field) {
    setStyle(BoxStyle::instance());
    // A "0" in the mask permits a digit without requiring it, so half-filled dates can occur; the
    // blank after the semicolon is the prompt character.
    setInputMask(QStringLiteral("00.00.0000; "));
    setMaxLength(10);
    // Before the first showValue the box already counts as unmodified.
    shown_ = EmptyDateMask;
    connect(this, &QLineEdit::textChanged, this, [this] { markDate(); });
}

void MaskedDateBox::markDate() {
    const QString t = maskText();
    const bool no = t != EmptyDateMask && !dateFromMask(t).isValid();
    // Leaving early while the state is the same also protects plainTip_: a second wrong keystroke
    // would otherwise save NoDateTip as the plain tooltip, and it would stay after the date is put
    // right.
    if (no == noDate_) return;
    noDate_ = no;
    QPalette p = palette();
    if (no) {
        plainTip_ = toolTip();
        p.setColor(QPalette::Text, QColor(0xb0, 0x00, 0x00));
        setToolTip(NoDateTip);
        setAccessibleDescription(NoDateTip);
    } else {
        p.setColor(QPalette::Text, QApplication::palette().color(QPalette::Text));
        setToolTip(plainTip_);
        setAccessibleDescription(QString());
    }
    setPalette(p);
}

void MaskedDateBox::setMaskText(const QString &s) {
    // setText also clears selection and undo history, so it runs for the same text when either is
    // left over from the previous record.
    if (displayText() != s || hasSelectedText() || isUndoAvailable() || isRedoAvailable()) setText(s);
    if (cursorPosition() != 0) setCursorPosition(0);
}

void MaskedDateBox::showValue(const QVariant &v) {
    setMaskText(dateMaskText(v));
    // Read back from the box, so that isModified compares two texts that both went through the
    // mask.
    shown_ = maskText();
}

QVariant MaskedDateBox::editedValue() const {
    const QDate d = dateFromMask(maskText());
    return d.isValid() ? QVariant(d) : QVariant();
}

CheckBoxField::CheckBoxField(const QString &field, const QString &caption, QWidget *parent)
    : QCheckBox(caption, parent), BoundControl(field) {}

void CheckBoxField::showValue(const QVariant &v) {
    // Null shows as unchecked, and isModified compares check marks only, so a null nobody touched
    // does not count as a change.
    shown_ = v.isValid() && !v.isNull() && v.toBool();
    setChecked(shown_);
}

// ---- secrecy class ---------------------------------------------------------------------------

SecrecyCombo::SecrecyCombo(const QString &field, bool editable, QWidget *parent)
    : QComboBox(parent), BoundControl(field) {
    setEditable(editable);
    // Otherwise Enter on a typed text would add it to the list.
    setInsertPolicy(QComboBox::NoInsert);
    addItems(data::secrecyClasses());
    // The activated signal comes from the user's choice only; the setCurrentIndex in showValue
    // does not raise it.
    connect(this, &QComboBox::activated, this, [this] { picked_ = true; });
}

void SecrecyCombo::showValue(const QVariant &v) {
    stored_ = v;
    picked_ = false;
    shown_ = v.isNull() ? QString() : v.toString();
    // A value outside the list gives index -1, which leaves a drop-down list blank. The edit text
    // is set afterwards because changing the index overwrites it.
    setCurrentIndex(findText(shown_, Qt::MatchExactly | Qt::MatchCaseSensitive));
    if (isEditable()) setEditText(shown_);
}

QVariant SecrecyCombo::editedValue() const {
    // The untouched variant goes back as it came, type and null included, though the box may show
    // blank for it.
    if (!isEditable() && !picked_) return stored_;
    const QString t = currentText();
    return t.isEmpty() ? QVariant() : QVariant(t);
}

bool SecrecyCombo::isModified() const {
    // The text alone would mislead here: an unlisted stored value shows as blank and so differs
    // from shown_ without any edit. Picking the class already stored is no change either.
    if (!isEditable()) return picked_ && currentText() != shown_;
    return currentText() != shown_;
}

// ---- picture preview -------------------------------------------------------------------------

PicturePreview::PicturePreview(QWidget *parent) : QLabel(parent) {
    setFrameShape(QFrame::Box);
    setScaledContents(true);
    // Equal minimum and maximum fix the size, and every picture is stretched to it, whatever its
    // proportions.
    setMinimumSize(200, 160);
    setMaximumSize(200, 160);
}

bool PicturePreview::showFile(const QString &name, bool enabled) {
    if (!enabled || !EndsInBmp(name)) {
        clearPicture();
        return false;
    }
    const QString path = PicturePath(PictureFolder, name);
    const QFileInfo file(path);
    if (!file.isFile()) {
        StatusText = MissingPreviewText(PictureFolder, name);
        clearPicture();
        return false;
    }
    // The file shown already, unchanged since: neighbouring points often share one sketch.
    const QString stamp = file.absoluteFilePath() + QLatin1Char('\n') + QString::number(file.size()) +
                          QLatin1Char('\n') + QString::number(file.lastModified().toMSecsSinceEpoch());
    // Path, size and modification time must all match, so a sketch edited on disk is read again.
    if (!picture_.isNull() && stamp == shownFile_) return true;
    QImage img;
    if (!img.load(path)) return false;
    setPicture(img);
    // Set after setPicture, which empties it.
    shownFile_ = stamp;
    return true;
}

void PicturePreview::setPicture(const QImage &img) {
    picture_ = img;
    // A picture given directly belongs to no file, so the next showFile has to read its own.
    shownFile_.clear();
    setPixmap(QPixmap::fromImage(img));
}

void PicturePreview::clearPicture() {
    shownFile_.clear();
    if (picture_.isNull() && pixmap().isNull() && text().isEmpty()) return; // a repaint for nothing
    picture_ = QImage();
    clear();
}

void PicturePreview::mousePressEvent(QMouseEvent *e) {
    QLabel::mousePressEvent(e);
    if (onMouseDown) onMouseDown(e->button(), e->globalPosition().toPoint());
}

// ---- lookup combo ----------------------------------------------------------------------------

LookupCombo::LookupCombo(const QString &field, QWidget *parent) : QComboBox(parent), BoundControl(field) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Only a pick from the list changes value_ here; typed text leaves it alone, and boundValue
    // works out the row when asked.
    connect(this, &QComboBox::activated, this, [this](int i) { value_ = itemData(i); });
}

void LookupCombo::setList(data::DataControl *list, const QString &listField, const QString &boundColumn) {
    list_ = list;
    listField_ = listField;
    boundColumn_ = boundColumn;
    if (list_) connect(list_, &data::DataControl::recordsetChanged, this, [this] { reload(); });
    reload();
}

// Refills the list while keeping the chosen key and the user's text. If key 7 showed "North" and
// the row is now "South", the box turns to "South"; had the user typed "Nor", that stays. A key
// without a row shows as its number, so "7" gives way to the name once the row appears.
void LookupCombo::reload() {
    const QVariant keep = value_;
    const QString typed = currentText();
    const int was = indexOfKey(keep);
    // Whether the box shows the chosen row's name (then a renamed row shows its new name) or a
    // text of the user's own, which stays.
    const bool showsChoice = was >= 0 ? itemText(was) == typed : typed.isEmpty() || typed == keep.toString();
    // Clearing and refilling change index and text several times; listeners are not to take that
    // for the user's doing.
    blockSignals(true);
    clear();
    if (list_) {
        if (auto rs = list_->recordset()) {
            const int nameAt = rs->fieldIndex(listField_);
            const int keyAt = rs->fieldIndex(boundColumn_);
            if (nameAt >= 0 && keyAt >= 0)
                for (int r = 0; r < rs->totalCount(); ++r) {
                    const QVariant key = rs->valueAt(r, keyAt);
                    if (key.isNull()) continue; // a row deleted by another copy
                    addItem(rs->valueAt(r, nameAt).toString(), key);
                }
        }
    }
    const int i = indexOfKey(keep);
    setCurrentIndex(i);
    if (showsChoice)
        setEditText(i >= 0 ? itemText(i) : (keep.isNull() ? QString() : keep.toString()));
    else
        setEditText(typed);
    showFromStart();
    blockSignals(false);
}

// Keys are compared as 64-bit integers, so the integer type a key arrives in does not matter. Null
// matches no row, and the first match wins.
int LookupCombo::indexOfKey(const QVariant &key) const {
    if (!key.isValid() || key.isNull()) return -1;
    for (int i = 0; i < count(); ++i)
        if (itemData(i).toLongLong() == key.toLongLong()) return i;
    return -1;
}

// The chosen key holds while its row still carries the text, so a row picked among namesakes keeps
// its own key. Otherwise the text decides: key 3 is "Oak", the user types "elm", and the row "Elm"
// with key 5 gives 5. A text that names no row returns the old key, which is why holdsListedName
// exists.
QVariant LookupCombo::boundValue() const {
    const QString t = currentText();
    if (t.isEmpty() || t == QStringLiteral(" ")) return QVariant();
    // A name typed in full chooses its row.
    if (indexOfKey(value_) < 0 || itemText(indexOfKey(value_)) != t) {
        const int i = indexOfName(t);
        if (i >= 0) return itemData(i);
    }
    return value_;
}

// With rows "Elm" and "ELM", typing "ELM" finds its row exactly, while "elm" fits both and gives
// -1.
int LookupCombo::indexOfName(const QString &name) const {
    if (const int i = findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive); i >= 0) return i;
    int found = -1;
    for (int i = 0; i < count(); ++i)
        if (itemText(i).compare(name, Qt::CaseInsensitive) == 0) {
            if (found >= 0) return -1; // which of them is meant is not told
            found = i;
        }
    return found;
}

bool LookupCombo::holdsListedName() const {
    const QString t = currentText();
    if (t.isEmpty() || t == QStringLiteral(" ")) return true;
    const int chosen = indexOfKey(value_);
    // A key missing from the list is displayed as its number, and that number unchanged counts as
    // listed, so such a record can be kept as it is.
    if (chosen >= 0 ? itemText(chosen) == t : !value_.isNull() && t == value_.toString()) return true;
    return indexOfName(t) >= 0;
}

void LookupCombo::setBoundValue(const QVariant &key) {
    // Any key becomes a 64-bit integer and any null an invalid variant; a key the list lacks is
    // kept, not dropped.
    value_ = key.isValid() && !key.isNull() ? QVariant(key.toLongLong()) : QVariant();
    const int i = indexOfKey(value_);
    const QString text = i >= 0 ? itemText(i) : (value_.isNull() ? QString() : value_.toString());
    // Neighbouring points mostly name the same rows: nothing to lay out or paint again.
    if (i != currentIndex() || currentText() != text) {
        setCurrentIndex(i);
        setEditText(text);
    }
    showFromStart();
}

void LookupCombo::showFromStart() {
    // A name longer than the box shows its beginning, as the text box under the combo does.
    if (lineEdit()) lineEdit()->setCursorPosition(0);
}

void LookupCombo::showValue(const QVariant &v) {
    setBoundValue(v);
    // Takes the converted key, not v, so that the comparison in isModified is between like values.
    shown_ = value_;
}

// ---- labels that change often ------------------------------------------------------------------

LabelBox::LabelBox(QLabel *label, QWidget *parent) : QWidget(parent), label_(label) {
    // The label becomes a child without a layout, so the size hints and resizeEvent here do a
    // layout's work.
    label_->setParent(this);
    setSizePolicy(label_->sizePolicy());
}

QSize LabelBox::sizeHint() const {
    // A label's own hint ignores a minimum set on it, such as the 140 pixels DataBar asks for, so
    // it is added here.
    return label_->sizeHint().expandedTo(label_->minimumSize());
}

QSize LabelBox::minimumSizeHint() const {
    return label_->minimumSizeHint().expandedTo(label_->minimumSize());
}

bool LabelBox::event(QEvent *e) {
    // The label's text changed (a label asks for a layout at every change).
    if (e->type() == QEvent::LayoutRequest) {
        const QSize need = minimumSizeHint();
        // In a box 140 wide, a text needing 120 stops here; one needing 160 makes the parent's
        // layout run again.
        if (need.width() > width() || need.height() > height()) updateGeometry();
        return true;
    }
    return QWidget::event(e);
}

void LabelBox::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    label_->setGeometry(rect());
}

// ---- navigation bar --------------------------------------------------------------------------

DataBar::DataBar(data::DataControl *control, QWidget *parent) : QWidget(parent), control_(control) {
    // The control is used at once and kept as a plain pointer: it must not be null and must
    // outlive the bar.
    setObjectName(control->objectName());
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    using A = data::DataControl::Action;
    auto make = [&](const char *name, const QString &text, const QString &tip, A a) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromUtf8(name));
        b->setText(text);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        // A click leaves the keyboard focus in the box being edited.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, control_, [this, a] { control_->navigate(a); });
        return b;
    };
    first_ = make("cmdFirst", QStringLiteral("|◀"), QStringLiteral("Первая запись"), A::MoveFirst);
    previous_ =
        make("cmdPrevious", QStringLiteral("◀"), QStringLiteral("Предыдущая запись"), A::MovePrevious);
    label_ = new QLabel(control_->caption(), this);
    label_->setObjectName(QStringLiteral("caption"));
    label_->setAlignment(Qt::AlignCenter);
    label_->setFrameShape(QFrame::StyledPanel);
    label_->setMinimumWidth(140);
    next_ = make("cmdNext", QStringLiteral("▶"), QStringLiteral("Следующая запись"), A::MoveNext);
    last_ = make("cmdLast", QStringLiteral("▶|"), QStringLiteral("Последняя запись"), A::MoveLast);
    lay->addWidget(first_);
    lay->addWidget(previous_);
    lay->addWidget(new LabelBox(label_, this), 1);
    lay->addWidget(next_);
    lay->addWidget(last_);
    connect(control_, &data::DataControl::captionChanged, label_, &QLabel::setText);
    connect(control_, &data::DataControl::enabledChanged, this, [this](bool e) {
        for (QToolButton *b : {first_, previous_, next_, last_})
            b->setEnabled(e);
    });
    // The signal reports changes only, so the present state is read once here, as the caption was
    // when the label was made.
    for (QToolButton *b : {first_, previous_, next_, last_})
        b->setEnabled(control_->isEnabled());
}

void DataBar::nameKeys() {
    const std::pair<QToolButton *, const char *> keys[] = {
        {first_, "Ctrl+Home"}, {previous_, "Ctrl+PgUp"}, {next_, "Ctrl+PgDn"}, {last_, "Ctrl+End"}};
    // Built from the accessible name, not the present tooltip, so a repeated call does not append
    // the key twice.
    for (const auto &[b, key] : keys)
        b->setToolTip(b->accessibleName() + QStringLiteral(" (") + QLatin1String(key) + QLatin1Char(')'));
}

QToolButton *DataBar::button(data::DataControl::Action a) const {
    switch (a) {
    case data::DataControl::Action::MoveFirst:
        return first_;
    case data::DataControl::Action::MovePrevious:
        return previous_;
    case data::DataControl::Action::MoveNext:
        return next_;
    case data::DataControl::Action::MoveLast:
        return last_;
    default:
        // Actions without a button of their own give null, which the caller has to check.
        return nullptr;
    }
}

} // namespace nortap::forms

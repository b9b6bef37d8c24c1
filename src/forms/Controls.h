#pragma once
// The bound controls of the record windows: text boxes, note boxes, masked date boxes, check
// boxes and lookup combos, each a FieldBinding of a DataControl, and the navigation bar of a
// DataControl ("Data1": first, previous, next, last and the caption).
//
// Every bound control remembers what it showed last, so a window can tell whether the user has
// changed anything since (isModified), e.g. before closing in edit mode.

#include "data/DataControl.h"
#include "data/ValueText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QToolButton>
#include <functional>

namespace nortap::forms {

// How a stored value reads in a text box: dates "dd.mm.yyyy", numbers without exponent noise.
using data::displayText;

// The text of an empty "##.##.####" box.
inline const QString EmptyDateMask = QStringLiteral("  .  .    ");
// "dd.mm.yyyy" of a date, the empty mask for anything else.
QString dateMaskText(const QVariant &v);
// The date typed into a mask, or an invalid date for a text that is no date (half-filled, 31.02.).
QDate dateFromMask(const QString &text);

// The style of the record windows' boxes: the platform's, with a box's frame and background drawn
// once per look and size and then copied. A move of the card repaints every box whose text changed,
// and the frame's antialiased outline cost more than the text.
class BoxStyle : public QProxyStyle {
  public:
    void drawPrimitive(PrimitiveElement pe, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    static QStyle *instance();
};

class BoundControl : public data::FieldBinding {
  public:
    explicit BoundControl(const QString &field) : field_(field) {}
    QString dataField() const override { return field_; }
    // A control the window has hidden never writes (one on a tab page not shown does).
    bool writesBack() const override;
    void setWritesBack(bool w) { writes_ = w; }
    // Whether the user changed the control since the record was shown.
    virtual bool isModified() const = 0;
    bool changed() const override { return isModified(); }

  private:
    QString field_;
    bool writes_ = true;
};

// One-line text box (txtFields(i)). An empty box stores an empty (null) value.
// Its limit holds for typing only: a longer stored value is shown and kept whole, and may be
// shortened, never lengthened (QLineEdit's own maxLength would cut it on display).
class TextBox : public QLineEdit, public BoundControl {
  public:
    explicit TextBox(const QString &field, QWidget *parent = nullptr);
    void showValue(const QVariant &v) override;
    QVariant editedValue() const override;
    bool isModified() const override { return text() != shown_; }
    void setLimit(int characters);
    int limit() const { return limit_; }
    // Puts a text in whole, whatever the limit (setText would cut it to the room left).
    void setWholeText(const QString &s);

  private:
    void fitLimit();
    QString shown_;
    int limit_ = 0;
};

// Multi-line text box with a vertical scroll bar (notes).
class MemoBox : public QPlainTextEdit, public BoundControl {
  public:
    explicit MemoBox(const QString &field, QWidget *parent = nullptr);
    QString text() const { return toPlainText(); }
    void setText(const QString &s) { setPlainText(s); }
    void showValue(const QVariant &v) override;
    QVariant editedValue() const override;
    bool isModified() const override { return toPlainText() != shown_; }

  private:
    QString shown_;
};

// Masked box "##.##.####" with a blank as the prompt character. Bound to a date column, it shows
// the date or the empty mask, and stores the typed date, or an empty date for a text that is none.
class MaskedDateBox : public QLineEdit, public BoundControl {
  public:
    explicit MaskedDateBox(const QString &field, QWidget *parent = nullptr);
    // The text with its prompt blanks, "  .  .    " when empty.
    QString maskText() const { return displayText(); }
    void setMaskText(const QString &s);
    void showValue(const QVariant &v) override;
    QVariant editedValue() const override;
    bool isModified() const override { return maskText() != shown_; }
    // Whether the box holds a text that is no date (half-filled, 31.02.), which is stored as an
    // empty date. The box says so while it does: its text in red, and the tooltip.
    bool holdsNoDate() const { return noDate_; }

  private:
    void markDate();
    QString shown_;
    bool noDate_ = false;
    QString plainTip_;
};

inline const QString NoDateTip = QStringLiteral("Это не дата: при записи поле останется пустым");

class CheckBoxField : public QCheckBox, public BoundControl {
  public:
    CheckBoxField(const QString &field, const QString &caption, QWidget *parent = nullptr);
    void showValue(const QVariant &v) override;
    QVariant editedValue() const override { return isChecked(); }
    bool isModified() const override { return isChecked() != shown_; }

  private:
    bool shown_ = false;
};

// Lookup combo (DBC…): lists the names of a lookup list's rows and stores the chosen row's key
// into its bound field. Its text may be cleared; an empty text (or a single blank) stands for
// "nothing chosen", which the record windows store as the placeholder row.
class LookupCombo : public QComboBox, public BoundControl {
  public:
    LookupCombo(const QString &field, QWidget *parent = nullptr);
    // The lookup list, the field it shows and the field whose value is stored.
    void setList(data::DataControl *list, const QString &listField, const QString &boundColumn);
    // Reads the names again from the list's record set.
    void reload();
    // The value that will be stored; setting it chooses the row with that key.
    QVariant boundValue() const;
    void setBoundValue(const QVariant &key);
    void showValue(const QVariant &v) override;
    QVariant editedValue() const override { return boundValue(); }
    bool isModified() const override { return boundValue() != shown_; }
    // Whether the text names a row of the list (in other letters' case too) or is empty: else
    // there is nothing to store for it.
    bool holdsListedName() const;

  private:
    int indexOfKey(const QVariant &key) const;
    // The row a typed name chooses: written exactly, or else in other case when only one row is.
    int indexOfName(const QString &name) const;
    void showFromStart();
    QPointer<data::DataControl> list_;
    QString listField_;
    QString boundColumn_;
    QVariant value_; // chosen key (also one that the list does not hold)
    QVariant shown_;
};

// The secrecy class box. Editable: the four classes to choose from, any text to type. A drop-down
// list: only the four, and a stored value that is none of them (imported, lower-case, empty)
// stays as it is unless the user picks a class.
class SecrecyCombo : public QComboBox, public BoundControl {
  public:
    SecrecyCombo(const QString &field, bool editable, QWidget *parent = nullptr);
    void showValue(const QVariant &v) override;
    QVariant editedValue() const override;
    bool isModified() const override;

  private:
    QVariant stored_;
    QString shown_;
    bool picked_ = false;
};

// A stretched picture preview (a sketch, a mark's drawing); its mouse buttons go to onMouseDown.
class PicturePreview : public QLabel {
  public:
    explicit PicturePreview(QWidget *parent = nullptr);
    // Shows the file of `name` in the pictures folder when `enabled` and it is a bitmap; a missing
    // file clears the preview and puts MissingPreviewText into StatusText. True when a picture is
    // shown; a file that is no readable bitmap leaves the preview as it was.
    bool showFile(const QString &name, bool enabled);
    void setPicture(const QImage &img);
    void clearPicture();
    QImage picture() const { return picture_; }
    std::function<void(Qt::MouseButton, const QPoint &global)> onMouseDown;

  protected:
    void mousePressEvent(QMouseEvent *e) override;

  private:
    QImage picture_;
    QString shownFile_; // the file picture_ was read from, its size and time; empty: none
};

// A label whose text changes at every move of a record (a counter, a status panel), in a box of its
// own without a layout: a new text that fits repaints the label and lays out nothing else; one that
// no longer fits asks its window for room as a label does.
class LabelBox : public QWidget {
  public:
    LabelBox(QLabel *label, QWidget *parent);
    QLabel *label() const { return label_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

  private:
    QLabel *label_;
};

// The navigation bar of a DataControl: first, previous, next, last, and its caption (the counter).
class DataBar : public QWidget {
    Q_OBJECT
  public:
    explicit DataBar(data::DataControl *control, QWidget *parent = nullptr);
    data::DataControl *control() const { return control_; }
    QString caption() const { return label_->text(); }
    QToolButton *button(data::DataControl::Action a) const;
    // Names in the tooltips the keys that move the record where the bar's window takes them.
    void nameKeys();

  private:
    data::DataControl *control_;
    QLabel *label_;
    QToolButton *first_, *previous_, *next_, *last_;
};

} // namespace nortap::forms

#pragma once
// The record cursor control (Data1 and the Dat… lookup lists) without its widget:
// a record source, the shared record set, caption, enabled state and bound fields.

#include "RecordSet.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace nortap::data {

// A control bound to a field of a DataControl (implemented by the widget adapters).
class FieldBinding {
  public:
    virtual ~FieldBinding() = default;
    virtual QString dataField() const = 0;
    // Show the value of the field at the current row (null: no current row).
    virtual void showValue(const QVariant &v) = 0;
    // The value to write into the row when the record is stored.
    virtual QVariant editedValue() const = 0;
    // Whether the value is written at all (read-only boxes are not).
    virtual bool writesBack() const { return true; }
    // Whether the control holds other than what it showed: a save of an existing row writes only
    // these, so that an untouched control never overwrites another one bound to the same field.
    virtual bool changed() const { return true; }
};

class DataControl : public QObject {
    Q_OBJECT
  public:
    enum class Action { MoveFirst, MovePrevious, MoveNext, MoveLast, Update, Refresh, Close };

    explicit DataControl(QObject *parent = nullptr);
    ~DataControl() override;

    void setRecordSource(const RecordSource &s) { source_ = s; }
    const RecordSource &recordSource() const { return source_; }
    void setDatabase(Database *db) { db_ = db; }

    // Reads the record source again (a new record set) and stands on the first row.
    // A failure emits dataError and leaves no record set. Returns success.
    bool refresh();
    std::shared_ptr<RecordSet> recordset() const { return rs_; }
    // Takes another control's record set: shared, not copied.
    void setRecordset(std::shared_ptr<RecordSet> rs);

    QString caption() const { return caption_; }
    void setCaption(const QString &c);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);

    void bind(FieldBinding *b);
    void unbind(FieldBinding *b);
    const QList<FieldBinding *> &bindings() const { return bindings_; }
    // Shows the current row in every bound control.
    void showCurrent();
    // Writes the bound controls into the current row (or the pending new row) and stores it: on an
    // existing row only the changed ones, on a new row every one. Throws DbError; the row and the
    // controls keep their values on failure.
    void updateRecord();

    // Navigation bar actions: emit validate, move, report errors through dataError.
    void navigate(Action a);

  signals:
    void repositioned();
    void validate(int action, bool *cancel);
    // `suppress` defaults to false; a handler sets it to hide the default message.
    void dataError(int number, const QString &text, bool *suppress);
    void captionChanged(const QString &caption);
    void enabledChanged(bool enabled);
    void recordsetChanged();

  private:
    void attach();
    void reportError(const DbError &e);

    RecordSource source_;
    Database *db_ = nullptr;
    std::shared_ptr<RecordSet> rs_;
    QMetaObject::Connection conn_;
    QString caption_;
    bool enabled_ = true;
    QList<FieldBinding *> bindings_;
};

} // namespace nortap::data

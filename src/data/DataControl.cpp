/*
 * Moves values between one record set and the controls bound to its fields. They go out through
 * showCurrent() whenever the record set reports a new position, and come back through
 * updateRecord() when the row is stored. The record set may be shared with other controls, so a
 * move made elsewhere reaches this one through the connection that attach() makes. Failures in
 * refresh() and navigate() are turned into the dataError signal, while updateRecord() throws to
 * its caller.
 */
#include "DataControl.h"

namespace nortap::data {

DataControl::DataControl(QObject *parent) : QObject(parent) {}
DataControl::~DataControl() {
    disconnect(conn_);
}

bool DataControl::refresh() {
    try {
        auto rs = RecordSet::open(source_, db_);
        setRecordset(rs);
        return true;
    } catch (const DbError &e) {
        reportError(e);
        return false;
    }
}

void DataControl::setRecordset(std::shared_ptr<RecordSet> rs) {
    // The old record set may live on in another control, so its signal is cut before the pointer
    // is replaced; otherwise its moves would go on redrawing these bindings.
    disconnect(conn_);
    rs_ = std::move(rs);
    attach();
    emit recordsetChanged();
    showCurrent();
    emit repositioned();
}

void DataControl::attach() {
    if (!rs_) return;
    conn_ = connect(rs_.get(), &RecordSet::repositioned, this, [this] {
        showCurrent();
        emit repositioned();
    });
}

void DataControl::setCaption(const QString &c) {
    if (c == caption_) return;
    caption_ = c;
    emit captionChanged(c);
}

void DataControl::setEnabled(bool e) {
    if (e == enabled_) return;
    enabled_ = e;
    emit enabledChanged(e);
}

void DataControl::bind(FieldBinding *b) {
    if (!bindings_.contains(b)) bindings_.append(b);
}

void DataControl::unbind(FieldBinding *b) {
    bindings_.removeAll(b);
}

void DataControl::showCurrent() {
    for (FieldBinding *b : bindings_) {
        QVariant v;
        try {
            // A pending new row has no current position but does have values, hence the test of
            // the edit mode beside hasCurrent().
            if (rs_ && (rs_->hasCurrent() || rs_->editMode() != RecordSet::EditMode::None) &&
                rs_->hasField(b->dataField()))
                v = rs_->value(b->dataField());
        } catch (const DbError &) {
            // A field that cannot be read is shown as null, and the loop goes on to the remaining
            // controls.
            v = QVariant();
        }
        b->showValue(v);
    }
}

void DataControl::updateRecord() {
    if (!rs_) throw DbError(err::NoCurrentRecord, QStringLiteral("Нет текущей записи"));
    if (rs_->editMode() == RecordSet::EditMode::None) rs_->edit();
    const bool adding = rs_->editMode() == RecordSet::EditMode::AddNew;
    for (FieldBinding *b : bindings_) {
        if (!b->writesBack() || b->dataField().isEmpty() || (!adding && !b->changed())) continue;
        const int i = rs_->fieldIndex(b->dataField());
        if (i <= 0 || rs_->field(i).readOnly) continue;
        QVariant nv = b->editedValue();
        QVariant old = rs_->value(i);
        // Unchanged values are not written: a joined name shown beside its key stays untouched.
        if (old.isNull() && (nv.isNull() || (nv.typeId() == QMetaType::QString && nv.toString().isEmpty())) &&
            rs_->field(i).type != FieldType::Text && rs_->field(i).type != FieldType::Memo)
            continue;
        if (rs_->field(i).table != rs_->source().base && nv.toString() == old.toString()) continue;
        rs_->setValue(i, nv);
    }
    rs_->update();
}

void DataControl::navigate(Action a) {
    if (!rs_) return;
    bool cancel = false;
    // The handler answers through a pointer to this local variable, so it must be connected
    // directly; a queued call would come too late.
    emit validate(int(a), &cancel);
    if (cancel) return;
    try {
        switch (a) {
        case Action::MoveFirst:
            rs_->moveFirst();
            break;
        case Action::MovePrevious:
            rs_->movePrevious();
            if (rs_->bof()) rs_->moveFirst();
            break;
        case Action::MoveNext:
            rs_->moveNext();
            if (rs_->eof()) rs_->moveLast();
            break;
        case Action::MoveLast:
            rs_->moveLast();
            break;
        case Action::Update:
            updateRecord();
            break;
        case Action::Refresh:
            refresh();
            break;
        case Action::Close:
            break;
        }
    } catch (const DbError &e) {
        if (e.number() == err::NoCurrentRecord) return; // the bar at an end of an empty set
        reportError(e);
    }
}

void DataControl::reportError(const DbError &e) {
    bool suppress = false;
    emit dataError(e.number(), e.text(), &suppress);
}

} // namespace nortap::data

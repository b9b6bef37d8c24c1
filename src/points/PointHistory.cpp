/*
 * Lists the recorded changes of one point and can put an earlier value back. Loading reads the
 * user's clearance afresh, fills the table and leaves the record's id and its hidden flag on the
 * cells. The button's state and the restoring step work from those stored marks, not from the
 * visible text. After a successful restore the table is read again first, and then the owner's
 * callback runs.
 */
#include "PointHistory.h"

#include "data/History.h"
#include "data/Secrecy.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Session.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

namespace nortap::points {

namespace {

// The hidden flag is tested before null, so a masked row looks the same whether its value was
// filled or empty.
QString shown(const data::HistoryRow &r, const QVariant &v) {
    if (r.hidden) return PointHistory::hiddenText();
    if (v.isNull()) return QString();
    return v.toString();
}

// Falls back step by step: the user's name, then the user's code, then the server account, and
// last a plain note that the change came from outside the program.
QString who(const data::HistoryRow &r) {
    if (!r.userName.isEmpty()) return r.userName;
    if (!r.userCode.isNull()) return QStringLiteral("Код %1").arg(r.userCode.toLongLong());
    // A change made by another client of the database: its account, where the server names one.
    return r.account.isEmpty() ? QStringLiteral("вне программы")
                               : QStringLiteral("%1 (вне программы)").arg(r.account);
}

} // namespace

PointHistory::PointHistory(data::Database &db, qint64 pointCode, const QString &pointName, QWidget *parent,
                           std::function<void()> restored)
    : QWidget(parent, Qt::Window), db_(db), code_(pointCode), restored_(std::move(restored)) {
    setObjectName(windowName());
    // Closing deletes the window, so a pointer kept to it is dead after Escape, the close button
    // or the frame's own button.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("История изменений '%1'").arg(pointName));
    setAccessibleName(windowTitle());

    grdИстория = new QTableWidget(this);
    grdИстория->setObjectName(QStringLiteral("grdИстория"));
    grdИстория->setAccessibleName(QStringLiteral("История изменений"));
    const QStringList heads = {QStringLiteral("Когда"), QStringLiteral("Кто"),
                               QStringLiteral("Поле"),  QStringLiteral("Было"),
                               QStringLiteral("Стало"), QStringLiteral("Рабочее место")};
    grdИстория->setColumnCount(int(heads.size()));
    grdИстория->setHorizontalHeaderLabels(heads);
    grdИстория->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdИстория->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdИстория->setSelectionMode(QAbstractItemView::SingleSelection);
    grdИстория->verticalHeader()->hide();

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("lblИтог"));
    cmdВернуть = new QPushButton(QStringLiteral("&Вернуть"), this);
    cmdВернуть->setObjectName(QStringLiteral("cmdВернуть"));
    cmdВернуть->setAccessibleName(QStringLiteral("Вернуть прежнее значение"));
    cmdВернуть->setToolTip(QStringLiteral("Вернуть полю значение, которое было до выбранного изменения"));
    connect(cmdВернуть, &QPushButton::clicked, this, [this] { cmdВернуть_Click(); });
    connect(grdИстория, &QTableWidget::itemSelectionChanged, this, [this] { updateControls(); });
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("cmdЗакрыть"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &QWidget::close);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(status_, 1);
    bottom->addWidget(cmdВернуть);
    bottom->addWidget(close);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(grdИстория, 1);
    lay->addLayout(bottom);
    resize(760, 420);
    // Loading writes to the table, the status line and the button, so it has to come after all
    // three are created.
    load();
}

void PointHistory::load() {
    const QString clearance = data::CurrentClearance(db_, session().userCode());
    const QList<data::HistoryRow> rows =
        data::recordHistory(db_, QStringLiteral("Точки геодезические"), code_, clearance);
    grdИстория->clearContents();
    grdИстория->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const data::HistoryRow &r = rows[i];
        const QStringList cells = {
            QLocale().toString(r.at.toLocalTime(), QStringLiteral("dd.MM.yyyy HH:mm:ss")),
            who(r),
            r.column,
            shown(r, r.oldValue),
            shown(r, r.newValue),
            r.station};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            // The id and the hidden flag go on every cell of the row; the readers below take them
            // from column 0.
            item->setData(Qt::UserRole, r.id);
            item->setData(Qt::UserRole + 1, r.hidden);
            grdИстория->setItem(i, c, item);
        }
    }
    grdИстория->resizeColumnsToContents();
    status_->setText(rows.isEmpty() ? QStringLiteral("Изменений точки не записано")
                                    : QStringLiteral("Изменений: %1").arg(rows.size()));
    updateControls();
}

void PointHistory::updateControls() {
    // With no current row the row number is -1 and item() gives null, which leaves the button
    // disabled.
    const QTableWidgetItem *item = grdИстория->item(grdИстория->currentRow(), 0);
    cmdВернуть->setEnabled(item && !grdИстория->selectedItems().isEmpty() &&
                           !item->data(Qt::UserRole + 1).toBool());
}

void PointHistory::cmdВернуть_Click() {
    const int row = grdИстория->currentRow();
    const QTableWidgetItem *item = grdИстория->item(row, 0);
    // The method is public and can be called without a click, so it checks the button's state
    // itself: a hidden or unselected row is not restored.
    if (!item || !cmdВернуть->isEnabled()) return;
    // Columns 2 and 3 are the field and its former value, in the order load() fills them. Moving
    // columns there means changing these numbers too.
    const QString field = grdИстория->item(row, 2)->text(), was = grdИстория->item(row, 3)->text();
    if (!dialogs().ask(QStringLiteral("Вернуть полю '%1' значение '%2'?").arg(field, was),
                       QStringLiteral("История изменений")))
        return;
    try {
        data::restoreHistoryValue(db_, item->data(Qt::UserRole).toLongLong(),
                                  data::CurrentClearance(db_, session().userCode()));
    } catch (const data::DbError &e) {
        // On a refusal the table stays as it was and the callback is not run.
        dialogs().message(e.text(), QStringLiteral("История изменений"), Icon::Warning);
        return;
    }
    // Loading deletes the table's old items, so the item pointer taken above must not be used
    // after this call.
    load();
    grdИстория->setCurrentCell(0, 0);
    if (restored_) restored_();
}

} // namespace nortap::points

#include "PointHistory.h"

#include "data/History.h"
#include "data/Secrecy.h"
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

QString shown(const data::HistoryRow &r, const QVariant &v) {
    if (r.hidden) return PointHistory::hiddenText();
    if (v.isNull()) return QString();
    return v.toString();
}

QString who(const data::HistoryRow &r) {
    if (!r.userName.isEmpty()) return r.userName;
    if (!r.userCode.isNull()) return QStringLiteral("Код %1").arg(r.userCode.toLongLong());
    // A change made by another client of the database: its account, where the server names one.
    return r.account.isEmpty() ? QStringLiteral("вне программы")
                               : QStringLiteral("%1 (вне программы)").arg(r.account);
}

} // namespace

PointHistory::PointHistory(data::Database &db, qint64 pointCode, const QString &pointName, QWidget *parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(windowName());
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
    grdИстория->verticalHeader()->hide();

    const QString clearance = data::CurrentClearance(db, session().userCode());
    const QList<data::HistoryRow> rows =
        data::recordHistory(db, QStringLiteral("Точки геодезические"), pointCode, clearance);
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
        for (int c = 0; c < cells.size(); ++c)
            grdИстория->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
    grdИстория->resizeColumnsToContents();

    auto *status = new QLabel(rows.isEmpty() ? QStringLiteral("Изменений точки не записано")
                                             : QStringLiteral("Изменений: %1").arg(rows.size()),
                              this);
    status->setObjectName(QStringLiteral("lblИтог"));
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("cmdЗакрыть"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &QWidget::close);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(status, 1);
    bottom->addWidget(close);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(grdИстория, 1);
    lay->addLayout(bottom);
    resize(760, 420);
}

} // namespace nortap::points

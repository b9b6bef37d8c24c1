/*
 * Builds the change log window and runs its search page by page. cmdНайти_Click turns the filter
 * controls into filter_, empties the rows and has cmdЕще_Click read the first page; later presses
 * of cmdЕще continue after the last row held. append puts a page into the grid and into rows_
 * alike, so grid row n is rows_[n], and sorting the grid would break selected(), through which the
 * two restoring buttons find their change. After a successful restore the search starts again from
 * its first page.
 */
#include "ChangeLog.h"

#include "data/Log.h"
#include "data/Secrecy.h"
#include "data/SilentSteps.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Session.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVBoxLayout>
#include <optional>

namespace nortap::users {

namespace {

const QString Caption = QStringLiteral("Журнал изменений");
const QString Points = QStringLiteral("Точки геодезические");
// What a hidden value shows, as in a point's history.
const QString Hidden = QStringLiteral("********");

// The name wins, then the bare code, as in "Код 7" for a user without a name in the row. With
// neither, the change counts as made outside the program and shows the database account where
// there is one.
QString who(const data::HistoryRow &r) {
    if (!r.userName.isEmpty()) return r.userName;
    if (!r.userCode.isNull()) return QStringLiteral("Код %1").arg(r.userCode.toLongLong());
    return r.account.isEmpty() ? QStringLiteral("вне программы")
                               : QStringLiteral("%1 (вне программы)").arg(r.account);
}

// Hidden is tested before null, so a hidden empty value shows the asterisks too and does not give
// away that it is empty.
QString shown(const data::HistoryRow &r, const QVariant &v) {
    if (r.hidden) return Hidden;
    return v.isNull() ? QString() : v.toString();
}

// A typed day: empty is no bound; nullopt where the text is no date.
std::optional<QDate> day(const QLineEdit *e) {
    const QString t = e->text().trimmed();
    // An invalid QDate inside a filled optional: the caller's test for nullopt passes and the
    // filter gets a null date, which is no bound.
    if (t.isEmpty()) return QDate();
    // The first format that gives a valid date wins. "31.02.2024" fits the pattern but is no day
    // of the calendar, so it ends as nullopt.
    for (const char *f : {"dd.MM.yyyy", "d.M.yyyy", "yyyy-MM-dd"}) {
        const QDate d = QDate::fromString(t, QString::fromLatin1(f));
        if (d.isValid()) return d;
    }
    return std::nullopt;
}

// Called anew for each page and each restore rather than kept in the window.
QString clearanceNow(data::Database &db) {
    try {
        return data::CurrentClearance(db, session().userCode());
    } catch (const data::DbError &e) {
        NORTAP_PASSED_OVER(::nortap::log::shell, Clearance, e);
    }
    return data::NormaliseClearance({}); // one that cannot be read shows the least
}

} // namespace

// db_ may be null: the window still opens, the two lists then hold just their fixed entries, and
// cmdЕще_Click returns without a search.
frmЖурнал::frmЖурнал(QWidget *) : db_(data::Database::current()) {
    setObjectName(windowName());
    setWindowTitle(Caption);
    setAccessibleName(Caption);

    cboПользователь = new QComboBox(this);
    cboПользователь->setObjectName(QStringLiteral("cboПользователь"));
    cboПользователь->setAccessibleName(QStringLiteral("Пользователь"));
    cboПользователь->addItem(QStringLiteral("(все)"), QVariant());
    // A null of type LongLong, unlike the invalid QVariant of "(все)". isNull() is true for both;
    // isValid() is what tells "no user code" from "no user filter".
    cboПользователь->addItem(QStringLiteral("вне программы"), QVariant(QMetaType(QMetaType::LongLong)));
    cboТаблица = new QComboBox(this);
    cboТаблица->setObjectName(QStringLiteral("cboТаблица"));
    cboТаблица->setAccessibleName(QStringLiteral("Таблица"));
    cboТаблица->addItem(QStringLiteral("(все)"), QString());
    if (db_) {
        // Both lists are filled in one try: a failure leaves the entries added so far, and an
        // error in reading the users also skips the tables.
        try {
            QSqlQuery q =
                db_->exec(QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %2, %1")
                              .arg(db_->quote(QStringLiteral("Код")), db_->quote(QStringLiteral("Имя")),
                                   db_->quote(QStringLiteral("Пользователи"))));
            while (q.next())
                cboПользователь->addItem(q.value(1).toString(), q.value(0).toLongLong());
            for (const QString &t : data::historyTables(*db_))
                cboТаблица->addItem(t, t);
        } catch (const data::DbError &e) {
            NORTAP_PASSED_OVER(::nortap::log::shell, Display, e);
        }
    }
    txtС = new QLineEdit(this);
    txtС->setObjectName(QStringLiteral("txtС"));
    txtС->setAccessibleName(QStringLiteral("С даты"));
    txtС->setPlaceholderText(QStringLiteral("дд.мм.гггг"));
    txtПо = new QLineEdit(this);
    txtПо->setObjectName(QStringLiteral("txtПо"));
    txtПо->setAccessibleName(QStringLiteral("По дату"));
    txtПо->setPlaceholderText(QStringLiteral("дд.мм.гггг"));
    cmdНайти = new QPushButton(QStringLiteral("&Найти"), this);
    cmdНайти->setObjectName(QStringLiteral("cmdНайти"));
    cmdНайти->setAccessibleName(QStringLiteral("Найти изменения"));
    cmdНайти->setDefault(true);

    grdЖурнал = new QTableWidget(this);
    grdЖурнал->setObjectName(QStringLiteral("grdЖурнал"));
    grdЖурнал->setAccessibleName(Caption);
    const QStringList heads = {QStringLiteral("Когда"),   QStringLiteral("Кто"),
                               QStringLiteral("Таблица"), QStringLiteral("Код"),
                               QStringLiteral("Поле"),    QStringLiteral("Было"),
                               QStringLiteral("Стало"),   QStringLiteral("Рабочее место")};
    grdЖурнал->setColumnCount(int(heads.size()));
    grdЖурнал->setHorizontalHeaderLabels(heads);
    grdЖурнал->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdЖурнал->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdЖурнал->setSelectionMode(QAbstractItemView::SingleSelection);
    grdЖурнал->verticalHeader()->hide();

    lblИтог = new QLabel(this);
    lblИтог->setObjectName(QStringLiteral("lblИтог"));
    cmdЕще = new QPushButton(QStringLiteral("&Еще"), this);
    cmdЕще->setObjectName(QStringLiteral("cmdЕще"));
    cmdЕще->setAccessibleName(QStringLiteral("Следующие изменения"));
    cmdВернуть = new QPushButton(QStringLiteral("&Вернуть"), this);
    cmdВернуть->setObjectName(QStringLiteral("cmdВернуть"));
    cmdВернуть->setAccessibleName(QStringLiteral("Вернуть прежнее значение"));
    cmdВернуть->setToolTip(QStringLiteral("Вернуть полю значение, которое было до выбранного изменения"));
    cmdВернутьТочку = new QPushButton(QStringLiteral("Вернуть &точку"), this);
    cmdВернутьТочку->setObjectName(QStringLiteral("cmdВернутьТочку"));
    cmdВернутьТочку->setAccessibleName(QStringLiteral("Вернуть удаленную точку"));
    cmdВернутьТочку->setToolTip(
        QStringLiteral("Вернуть удаленную точку такой, какой она была, с ее обследованиями"));

    connect(cmdНайти, &QPushButton::clicked, this, [this] { cmdНайти_Click(); });
    connect(txtС, &QLineEdit::returnPressed, this, [this] { cmdНайти_Click(); });
    connect(txtПо, &QLineEdit::returnPressed, this, [this] { cmdНайти_Click(); });
    connect(cmdЕще, &QPushButton::clicked, this, [this] { cmdЕще_Click(); });
    connect(cmdВернуть, &QPushButton::clicked, this, [this] { cmdВернуть_Click(); });
    connect(cmdВернутьТочку, &QPushButton::clicked, this, [this] { cmdВернутьТочку_Click(); });
    // Each change of selection sets the restoring buttons again; for a row of the points table
    // that costs a query.
    connect(grdЖурнал, &QTableWidget::itemSelectionChanged, this, [this] { updateControls(); });

    auto *filters = new QHBoxLayout;
    auto label = [this](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    filters->addWidget(label(QStringLiteral("&Пользователь:"), cboПользователь));
    filters->addWidget(cboПользователь, 1);
    filters->addWidget(label(QStringLiteral("Т&аблица:"), cboТаблица));
    filters->addWidget(cboТаблица, 1);
    filters->addWidget(label(QStringLiteral("&С:"), txtС));
    filters->addWidget(txtС);
    filters->addWidget(label(QStringLiteral("П&о:"), txtПо));
    filters->addWidget(txtПо);
    filters->addWidget(cmdНайти);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lblИтог, 1);
    bottom->addWidget(cmdЕще);
    bottom->addWidget(cmdВернуть);
    bottom->addWidget(cmdВернутьТочку);
    auto *lay = new QVBoxLayout(this);
    lay->addLayout(filters);
    lay->addWidget(grdЖурнал, 1);
    lay->addLayout(bottom);
    resize(900, 480);
    // The first search comes last because it writes to the grid, the result label and the buttons,
    // which must exist by then. The date boxes are still empty, so it cannot stop at an unreadable
    // date.
    cmdНайти_Click();
}

bool frmЖурнал::cmdНайти_Click() {
    // Both days are read before anything is changed, so an unreadable one leaves the rows on show
    // as they were. If both are unreadable, the message and the focus go to the first.
    const std::optional<QDate> from = day(txtС), to = day(txtПо);
    if (!from || !to) {
        dialogs().message(QStringLiteral("Дата не распознана: %1").arg(!from ? txtС->text() : txtПо->text()),
                          Caption, Icon::Warning);
        (!from ? txtС : txtПо)->setFocus();
        return false;
    }
    // The filter is kept apart from the controls: cmdЕще_Click goes on with the search that was
    // started, even if the user has since picked another table or typed another day.
    filter_ = {};
    filter_.userCode = cboПользователь->currentData();
    filter_.table = cboТаблица->currentData().toString();
    filter_.from = *from;
    filter_.to = *to;
    // rows_ is emptied before the grid, so a selection signal sent by the shrinking grid finds no
    // row in selected(). The empty rows_ is also what lets cmdЕще_Click read although more_ is
    // false.
    rows_.clear();
    grdЖурнал->setRowCount(0);
    more_ = false;
    cmdЕще_Click();
    return true;
}

void frmЖурнал::cmdЕще_Click() {
    if (!db_) return;
    data::HistoryFilter f = filter_;
    // The next page is named by the id of the last row held, or 0 while none is held. A count of
    // rows would shift when new changes are logged between two pages.
    f.beforeId = rows_.isEmpty() ? 0 : rows_.last().id;
    if (!rows_.isEmpty() && !more_) return;
    QList<data::HistoryRow> page;
    try {
        // One more than shown tells whether a next page is there.
        page = data::findHistory(*db_, f, clearanceNow(*db_), PageRows + 1);
    } catch (const data::DbError &e) {
        // rows_ and more_ are not touched yet, so after a failed read the pages already shown stay
        // and the same page can be asked for again.
        dialogs().message(e.text(), Caption, Icon::Warning);
        return;
    }
    // With PageRows at 500 the query asks for 501. If 501 come back, more_ is set, the last is
    // dropped and 500 are shown; the dropped row is read again as the first of the next page. If
    // 500 or fewer come back, this was the last page.
    more_ = page.size() > PageRows;
    if (more_) page.removeLast();
    append(page);
}

// more_ must be set before the call, because the total below and updateControls both read it.
void frmЖурнал::append(const QList<data::HistoryRow> &rows) {
    const int first = grdЖурнал->rowCount();
    grdЖурнал->setRowCount(first + int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const data::HistoryRow &r = rows[i];
        const QStringList cells = {
            QLocale().toString(r.at.toLocalTime(), QStringLiteral("dd.MM.yyyy HH:mm:ss")),
            who(r),
            r.table,
            QString::number(r.key),
            r.column,
            shown(r, r.oldValue),
            shown(r, r.newValue),
            r.station};
        for (int c = 0; c < cells.size(); ++c)
            grdЖурнал->setItem(first + i, c, new QTableWidgetItem(cells[c]));
    }
    // Added in the order of the grid rows, which keeps the row numbers of the two equal.
    rows_ += rows;
    // Columns are fitted to the first page; later pages leave the widths alone, including any the
    // user has dragged.
    if (first == 0) grdЖурнал->resizeColumnsToContents();
    lblИтог->setText(rows_.isEmpty() ? QStringLiteral("Изменений не найдено")
                                     : QStringLiteral("Изменений: %1%2")
                                           .arg(rows_.size())
                                           .arg(more_ ? QStringLiteral(" и более") : QString()));
    updateControls();
}

// The pointer leads into rows_ and is good until the next search or page changes that list. A grid
// can have a current row with nothing selected, so the selection is tested as well.
const data::HistoryRow *frmЖурнал::selected() const {
    const int row = grdЖурнал->currentRow();
    if (row < 0 || row >= rows_.size() || grdЖурнал->selectedItems().isEmpty()) return nullptr;
    return &rows_[row];
}

void frmЖурнал::updateControls() {
    const data::HistoryRow *r = selected();
    cmdЕще->setEnabled(more_);
    cmdВернуть->setEnabled(r && !r->hidden);
    bool gone = false;
    // The database is asked just for rows of the points table. If the question fails, gone stays
    // false and the button stays off.
    if (r && r->table == Points && db_) {
        try {
            gone = data::recordGone(*db_, r->table, r->key);
        } catch (const data::DbError &e) {
            NORTAP_PASSED_OVER(::nortap::log::shell, Display, e);
        }
    }
    cmdВернутьТочку->setEnabled(gone);
}

void frmЖурнал::cmdВернуть_Click() {
    const data::HistoryRow *r = selected();
    // The method is public and can be reached without a click, so the button's state, set by
    // updateControls, is tested as the condition for the restore.
    if (!r || !db_ || !cmdВернуть->isEnabled()) return;
    // The four values go in by one arg() call, which replaces the markers in a single pass: a
    // stored value that itself contains "%3" is shown as it is.
    if (!dialogs().ask(QStringLiteral("Вернуть полю '%1' записи %2 таблицы '%3' значение '%4'?")
                           .arg(r->column, QString::number(r->key), r->table, shown(*r, r->oldValue)),
                       Caption))
        return;
    try {
        data::restoreHistoryValue(*db_, r->id, clearanceNow(*db_));
    } catch (const data::DbError &e) {
        dialogs().message(e.text(), Caption, Icon::Warning);
        return;
    }
    cmdНайти_Click();
}

void frmЖурнал::cmdВернутьТочку_Click() {
    const data::HistoryRow *r = selected();
    if (!r || !db_ || !cmdВернутьТочку->isEnabled()) return;
    // Copied out, because r leads into rows_, which a new search empties.
    const qint64 key = r->key;
    if (!dialogs().ask(QStringLiteral("Вернуть удаленную точку %1 с ее обследованиями?").arg(key), Caption))
        return;
    data::RestoredPoint back;
    try {
        back = data::restoreDeletedPoint(*db_, key, clearanceNow(*db_), session().userCode());
    } catch (const data::DbError &e) {
        dialogs().message(e.text(), Caption, Icon::Warning);
        return;
    }
    // The code reported is the one the restore gave back, not the key asked for. A point with
    // three inspections reads "Точка возвращена под кодом 12, обследований: 3."; with none, that
    // part is left out.
    QString text = QStringLiteral("Точка возвращена под кодом %1").arg(back.key);
    if (back.inspections > 0) text += QStringLiteral(", обследований: %1").arg(back.inspections);
    text += QLatin1Char('.');
    if (!back.missing.isEmpty())
        text += QStringLiteral("\nСсылки на удаленные записи оставлены пустыми:\n") +
                back.missing.join(QLatin1Char('\n'));
    dialogs().message(text, Caption, Icon::Information);
    cmdНайти_Click();
}

NORTAP_REGISTER_WINDOW("frmЖурнал", [](QWidget *p) { return new frmЖурнал(p); });

} // namespace nortap::users

/*
 * Lets the user check a coordinate file against the registry before anything is written.
 * ImportCoordinates picks and reads the file, settles the clearance and runs ImportPreview as a
 * modal dialog. There a change of a choice goes through replan(), which rebuilds plan_ with
 * PlanImport and brings the table, the summary and the save button into line with it. save() hands
 * that plan_ to ApplyImport together with options read again from the widgets, so plan and widgets
 * must stay in step. The table model only points at the dialog's plan_ and has to be told whenever
 * it is replaced.
 */
#include "CoordinateImportWindow.h"

#include "data/Log.h"
#include "data/SilentSteps.h"

#include "data/Geodesy.h"
#include "data/Secrecy.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Session.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QVBoxLayout>

namespace nortap::documents {

namespace {

const QString Caption = QStringLiteral("Импорт координат из файла");

QString statusText(ImportStatus s) {
    switch (s) {
    case ImportStatus::Changed:
        return QStringLiteral("Изменится");
    case ImportStatus::Unchanged:
        return QStringLiteral("Без изменений");
    case ImportStatus::New:
        return QStringLiteral("Новый пункт");
    case ImportStatus::Unmatched:
        return QStringLiteral("Нет в реестре");
    case ImportStatus::Refused:
        return QStringLiteral("Отказ");
    }
    return {};
}

// Fixed notation with four decimals: 6178234.5 becomes "6178234.5000", where the default format of
// QString::number would give "6.17823e+06".
QString number(double v) {
    return QString::number(v, 'f', 4);
}

// A database NULL can arrive as a typed null that converts to 0 with ok set, so isNull() is tested
// as well. NULL and text that is no number both give an empty cell instead of a believable 0.0000.
QString number(const QVariant &v) {
    bool ok = false;
    const double d = v.toDouble(&ok);
    return v.isNull() || !ok ? QString() : number(d);
}

// The plan as the table shows it: cells made as they are drawn, so that a file of a million
// points is shown at once.
class PlanModel : public QAbstractTableModel {
  public:
    using QAbstractTableModel::QAbstractTableModel;
    // The plan is not copied: it must outlive its use here, and show() must be called again after
    // its contents change, because the view learns of the new row count only through the reset.
    void show(const ImportPlan *plan) {
        beginResetModel();
        plan_ = plan;
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override {
        // A valid parent asks for the children of a cell, and a flat table has none. Before the
        // first show() there is no plan and so no rows.
        return parent.isValid() || !plan_ ? 0 : int(plan_->items.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 7; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        static const QStringList heads{QStringLiteral("Пункт"),    QStringLiteral("Итог"),
                                       QStringLiteral("Было X"),   QStringLiteral("Было Y"),
                                       QStringLiteral("Станет X"), QStringLiteral("Станет Y"),
                                       QStringLiteral("Причина")};
        if (o == Qt::Horizontal && role == Qt::DisplayRole) return heads.value(section);
        return QAbstractTableModel::headerData(section, o, role);
    }
    QVariant data(const QModelIndex &index, int role) const override {
        // Other roles get an invalid variant, which leaves fonts, colours and alignment to the
        // view. An index left from a longer plan is answered with nothing instead of being read
        // past the end.
        if (role != Qt::DisplayRole || !plan_ || index.row() >= plan_->items.size()) return {};
        const PlannedChange &c = plan_->items[index.row()];
        // Old coordinates only where the clearance covers them: a refused point shows none.
        const bool shown = c.status == ImportStatus::Changed || c.status == ImportStatus::Unchanged;
        // A new point has coordinates to be written but no old ones, so columns 2 and 3 stay empty
        // and 4 and 5 are filled. Unmatched and refused points show only name, status and reason.
        const bool placed = shown || c.status == ImportStatus::New;
        switch (index.column()) {
        case 0:
            return c.name;
        case 1:
            return statusText(c.status);
        case 2:
            return shown ? number(c.oldX) : QString();
        case 3:
            return shown ? number(c.oldY) : QString();
        case 4:
            return placed ? number(c.x) : QString();
        case 5:
            return placed ? number(c.y) : QString();
        case 6:
            return c.why;
        }
        return {};
    }

  private:
    const ImportPlan *plan_ = nullptr;
};

// The code identifies the system for added points, the definition describes it for reading the
// file; the two combo boxes each store one of them as item data.
struct SystemEntry {
    qint64 code;
    QString name, definition;
};

QList<SystemEntry> systems(data::Database &db) {
    QList<SystemEntry> out;
    // The column may be absent from the database, and naming it in the SELECT would then make the
    // query fail. In that case %3 becomes empty, value(2) is never read, and each definition stays
    // empty.
    const bool defined =
        db.columnsPresent(QStringLiteral("Номенклатура"), {QStringLiteral("Определение")}) > 0;
    QSqlQuery q =
        db.exec(QStringLiteral("SELECT %1, %2%3 FROM %4 ORDER BY %2")
                    .arg(db.quote(QStringLiteral("Код")), db.quote(QStringLiteral("Имя")),
                         defined ? QStringLiteral(", ") + db.quote(QStringLiteral("Определение")) : QString(),
                         db.quote(QStringLiteral("Номенклатура"))));
    while (q.next())
        out << SystemEntry{q.value(0).toLongLong(), q.value(1).toString(),
                           defined ? q.value(2).toString().trimmed() : QString()};
    return out;
}

} // namespace

// Builds the widgets and ends with replan(), which must stay last: it reads both choices through
// options() and writes to the table, the summary and the save button.
ImportPreview::ImportPreview(data::Database &db, CoordinateFile file, const QString &clearance,
                             qint64 userCode, QWidget *parent)
    : QDialog(parent), db_(db), file_(std::move(file)), clearance_(clearance), userCode_(userCode) {
    setObjectName(QStringLiteral("frmИмпортКоординат"));
    setWindowTitle(Caption);
    auto *form = new QFormLayout;
    const QList<SystemEntry> known = systems(db_);
    // The combo box is made only when the file names no system of its own. Otherwise cboFileSystem
    // stays null, which options() has to allow for.
    if (file_.system.isEmpty()) {
        cboFileSystem = new QComboBox(this);
        cboFileSystem->setObjectName(QStringLiteral("cboFileSystem"));
        cboFileSystem->setAccessibleName(QStringLiteral("Система координат файла"));
        cboFileSystem->addItem(QStringLiteral("как у каждого пункта"), QString());
        // Systems without a definition are left out: their empty data would be indistinguishable
        // from the first entry, and choosing one would silently mean "as each point has it".
        for (const SystemEntry &s : known)
            if (!s.definition.isEmpty()) cboFileSystem->addItem(s.name, s.definition);
        cboFileSystem->addItem(QStringLiteral("WGS 84, широта и долгота"), data::geodesy::Wgs84);
        form->addRow(QStringLiteral("Система координат файла:"), cboFileSystem);
        // Connected after the items are in, because adding the first item to an empty combo box
        // already changes its current index and would call replan() before the other widgets
        // exist.
        connect(cboFileSystem, &QComboBox::currentIndexChanged, this, [this] { replan(); });
    } else {
        auto *l = new QLabel(
            file_.systemName.isEmpty() ? QStringLiteral("указана в файле") : file_.systemName, this);
        l->setObjectName(QStringLiteral("lblFileSystem"));
        form->addRow(QStringLiteral("Система координат файла:"), l);
    }
    chkAddNew = new QCheckBox(QStringLiteral("Добавлять пункты, которых нет в реестре"), this);
    chkAddNew->setObjectName(QStringLiteral("chkAddNew"));
    form->addRow(chkAddNew);
    cboNewSystem = new QComboBox(this);
    cboNewSystem->setObjectName(QStringLiteral("cboNewSystem"));
    cboNewSystem->setAccessibleName(QStringLiteral("Система координат новых пунктов"));
    for (const SystemEntry &s : known)
        cboNewSystem->addItem(s.name, s.code);
    cboNewSystem->setEnabled(false);
    form->addRow(QStringLiteral("Система новых пунктов:"), cboNewSystem);
    connect(chkAddNew, &QCheckBox::toggled, this, [this](bool on) {
        cboNewSystem->setEnabled(on);
        replan();
    });
    // As with the file's system, connecting after the filling keeps replan() from running on a
    // half-built dialog.
    connect(cboNewSystem, &QComboBox::currentIndexChanged, this, [this] { replan(); });

    grdPlan = new QTableView(this);
    grdPlan->setObjectName(QStringLiteral("grdPlan"));
    grdPlan->setAccessibleName(QStringLiteral("Что будет записано"));
    // The header knows the model only as QAbstractTableModel, since PlanModel is local to this
    // source; the static_casts in replan() rely on this being the object created here.
    planModel_ = new PlanModel(this);
    grdPlan->setModel(planModel_);
    grdPlan->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdPlan->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdPlan->horizontalHeader()->setStretchLastSection(true);
    grdPlan->verticalHeader()->hide();
    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    auto *buttons = new QDialogButtonBox(this);
    cmdSave = buttons->addButton(QStringLiteral("&Записать"), QDialogButtonBox::AcceptRole);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    QPushButton *cancel = buttons->addButton(QStringLiteral("&Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    // The button box's own accepted() signal stays unconnected, so the dialog is accepted only
    // from inside save() and a failed write leaves it open.
    connect(cmdSave, &QPushButton::clicked, this, [this] { save(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addWidget(grdPlan, 1);
    main->addWidget(lblSummary);
    main->addWidget(buttons);
    resize(900, 560);
    replan();
}

ImportOptions ImportPreview::options() const {
    ImportOptions o;
    // Without the combo box the string is empty, and the system named in the file travels in file_
    // instead.
    o.fileSystem = cboFileSystem ? cboFileSystem->currentData().toString() : QString();
    o.addNew = chkAddNew->isChecked();
    // Passed on even while the box is disabled; addNew tells whether points are to be added. An
    // empty list of systems gives 0.
    o.newPointSystem = cboNewSystem->currentData().toLongLong();
    o.userCode = userCode_;
    o.clearance = clearance_;
    return o;
}

void ImportPreview::replan() {
    try {
        plan_ = PlanImport(db_, file_, options());
    } catch (const data::DbError &e) {
        // The old rows must not stay beside the error text, nor remain storable, so an empty plan
        // is shown and saving is switched off until a later replan() succeeds.
        plan_ = {};
        static_cast<PlanModel *>(planModel_)->show(&plan_);
        lblSummary->setText(QStringLiteral("Ошибка чтения реестра: ") + e.text());
        cmdSave->setEnabled(false);
        return;
    }
    static_cast<PlanModel *>(planModel_)->show(&plan_);
    grdPlan->resizeColumnsToContents();
    QString text =
        QStringLiteral("Изменится: %1, новых: %2, без изменений: %3, нет в реестре: %4, отказ: %5.")
            .arg(plan_.count(ImportStatus::Changed))
            .arg(plan_.count(ImportStatus::New))
            .arg(plan_.count(ImportStatus::Unchanged))
            .arg(plan_.count(ImportStatus::Unmatched))
            .arg(plan_.count(ImportStatus::Refused));
    if (file_.skipped) text += QStringLiteral(" Строк без имени или координат: %1.").arg(file_.skipped);
    lblSummary->setText(text);
    // Only changes and additions are worth storing: 40 unchanged and 2 refused points give 0 and a
    // disabled button, a single new point is enough to enable it.
    cmdSave->setEnabled(plan_.count(ImportStatus::Changed) + plan_.count(ImportStatus::New) > 0);
}

bool ImportPreview::save() {
    const ImportOutcome out = ApplyImport(db_, plan_, options());
    if (!out.error.isEmpty()) {
        dialogs().message(QStringLiteral("Ничего не записано: %1.\nПросмотрите файл заново.").arg(out.error),
                          Caption, Icon::Critical);
        // The refused plan is replaced by one made from the registry as it is now, so the user
        // sees the present state before trying again.
        replan();
        return false;
    }
    dialogs().message(
        QStringLiteral("Записано. Изменено пунктов: %1, добавлено: %2.").arg(out.changed).arg(out.added),
        Caption, Icon::Information);
    accept();
    return true;
}

bool ImportCoordinates() {
    data::Database *db = data::Database::current();
    if (!db) return false;
    const QString path = dialogs().openFile(Caption, QDir::homePath(),
                                            QStringLiteral("Координаты (*.csv *.gpkg *.shp);;Все файлы (*)"));
    if (path.isEmpty()) return false;
    CoordinateFile file = ReadCoordinateFile(path);
    if (!file.error.isEmpty()) {
        dialogs().message(
            QStringLiteral("Файл '%1' не прочитан: %2").arg(QDir::toNativeSeparators(path), file.error),
            Caption, Icon::Critical);
        return false;
    }
    QString clearance;
    try {
        clearance = data::CurrentClearance(*db, session().userCode());
    } catch (const data::DbError &e) {
        NORTAP_PASSED_OVER(::nortap::log::documents, Clearance, e);
        // A clearance that cannot be read does not stop the import: planning goes on with what
        // NormaliseClearance makes of an empty value, not with the user's own.
        clearance = data::NormaliseClearance({});
    }
    ImportPreview preview(*db, std::move(file), clearance, session().userCode(),
                          QApplication::activeWindow());
    // Accepted comes only from save() after a successful write, so true means that the plan was
    // stored.
    return preview.exec() == QDialog::Accepted;
}

} // namespace nortap::documents

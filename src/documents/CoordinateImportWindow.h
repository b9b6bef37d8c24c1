#pragma once
// "Импорт координат из файла": the file the user names, read and shown as a plan of what would change,
// stored all or nothing on "Записать".

#include "documents/core/CoordinateImport.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QAbstractTableModel;
class QTableView;

namespace nortap::documents {

// Asks for the file, reads it, and shows the preview; whether anything was stored.
bool ImportCoordinates();

class ImportPreview : public QDialog {
  public:
    ImportPreview(data::Database &db, CoordinateFile file, const QString &clearance, qint64 userCode,
                  QWidget *parent = nullptr);

    QComboBox *cboFileSystem = nullptr; // the file's system where it names none
    QCheckBox *chkAddNew = nullptr;
    QComboBox *cboNewSystem = nullptr; // the system of added points
    QTableView *grdPlan = nullptr;
    QLabel *lblSummary = nullptr;
    QPushButton *cmdSave = nullptr;

    const ImportPlan &plan() const { return plan_; }
    // The plan made again for the choices as they stand.
    void replan();
    // Stores the plan; true when stored (the dialog then closes), false with a message otherwise.
    bool save();

  private:
    ImportOptions options() const;
    data::Database &db_;
    CoordinateFile file_;
    QString clearance_;
    qint64 userCode_ = 0;
    ImportPlan plan_;
    QAbstractTableModel *planModel_ = nullptr;
};

} // namespace nortap::documents

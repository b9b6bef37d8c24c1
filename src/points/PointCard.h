#pragma once
// The point card: one geodetic point with the names of the rows it refers to, its sketch and its
// note, moved by the navigator.

#include "forms/Controls.h"
#include "forms/RecordWindow.h"
#include "points/Navigator.h"

#include <QComboBox>
#include <QHash>
#include <QImage>
#include <QLabel>

class QCheckBox;
class QStatusBar;

namespace nortap::points {

class frmНортап : public forms::RecordWindowBase, public NavigatorFollower {
  public:
    explicit frmНортап(QWidget *parentWindow = nullptr);
    ~frmНортап() override;

    static QString windowName() { return QStringLiteral("frmНортап"); }
    static frmНортап *find();

    QPushButton *cmdКроки;
    forms::PicturePreview *Image1;
    QCheckBox *Check1;
    QPushButton *Command4;
    QPushButton *CmdПримечание;
    QPushButton *CmdТип;
    QPushButton *CmdПоселение;
    QPushButton *cmdМарка;
    QPushButton *cmdОтчет;
    QPushButton *cmdОрганизация;
    QPushButton *cmdНоменклатура;
    QPushButton *CmdКвартал;
    QLabel *Label2;
    forms::SecrecyCombo *Combo1;
    QStatusBar *StatusBar1;
    QLabel *StatusPanel1;
    QLabel *StatusPanel2;
    // Latitude and longitude beside X and Y, for a point whose system has a definition; masked
    // together with X, Y and H.
    QLabel *lblB;
    QLabel *lblL;
    // The point's last inspection on one line, and the button to its inspections beside "Список".
    QLabel *lblОбследование;
    QPushButton *cmdОбследования;
    QPushButton *cmdРядом;   // "Пункты рядом"
    QPushButton *cmdИстория; // the point's history of changes
    QLineEdit *txtB;
    QLineEdit *txtL;
    // The point in the second system the user picked in the settings (none: the row is hidden),
    // masked with the others.
    QLabel *lblВтораяСистема;
    QLineEdit *txtX2;
    QLineEdit *txtY2;

    bool CardReady = false;
    bool NewPointPending = false;
    bool NoPicture = true;

    QLineEdit *box(int i) const; // txtFields(i) as a line edit (null for the note)

    void Form_Load();
    void Form_Activate() override;
    void Data1_Reposition() override;
    void UpdateControls() override;
    void cmdAdd_Click() override;
    void cmdUpdate_Click() override;
    void cmdDelete_Click() override;
    void cmdRefresh_Click() override;
    void cmdGrid_Click() override;
    void CmdПримечание_Click();
    void cmdКроки_Click();
    void Check1_Click();
    void Image1_MouseDown(Qt::MouseButton button, const QPoint &global);
    void Command4_Click();
    void RefreshPreview();
    // The last inspection's line, read again (after an inspection is stored, say).
    void ShowLastInspection();
    void cmdОбследования_Click();
    void cmdИстория_Click();
    void mnuФРисунок11_Click();
    void mnuФРисунокЗам_Click();
    void mnuФРисунокРед_Click();
    // The directory buttons: the window of the directory, captioned with the point's name.
    void openDirectory(const QString &window, const QString &captionPrefix);

    void FollowNavigator(qint64 code) override;
    // B and L from what the X and Y boxes hold, in the point's system.
    void showGeographic();
    // The definitions of the coordinate systems, read again (the directory may have changed them).
    void loadDefinitions();

  protected:
    void framed(QMdiSubWindow *frame) override;
    // Empty lookups take the placeholder rows; the change date joins the store.
    void beforeSave() override;
    // What the database refuses is told as the data control's error.
    void saveRefused(const data::DbError &e) override;
    forms::layouts::Node layoutTree() override;
    // A new point: the placeholder rows and the operator; a failed store is told in the message bar.
    void setNewRecordDefaults() override;
    void newRecordFailed(const data::DbError &e) override;

  private:
    frmНавигатор *navigator() const;
    qint64 currentCode() const;
    void reportError(const data::DbError &e, const QString &procedure);
    void showMessageBar();

    QHash<qint64, QString> definitions_; // Код of a system -> its definition, where it has one
    QString second_;                     // the second system's definition
    QLabel *lblX2_ = nullptr, *lblY2_ = nullptr;
    // Whether the register has the inspections, asked once per database the card reads.
    const void *inspectionsAskedOf_ = nullptr;
    bool inspections_ = false;
};

} // namespace nortap::points

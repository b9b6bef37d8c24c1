#pragma once
// The 1:1 viewer of sketch and mark pictures, with scroll bars in whole centimetres.

#include "data/DataControl.h"
#include "forms/Controls.h"
#include "forms/RecordView.h"
#include "forms/core/Pictures.h"
#include "points/PointControls.h"

#include <QImage>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

namespace nortap::points {

// A picture box in centimetres that keeps its drawing: `picture` is what was loaded, `drawing`
// what is shown.
class PictureBox : public QWidget {
  public:
    explicit PictureBox(QWidget *parent);
    QImage picture;
    QImage drawing;
    bool autoSize = false;
    // Loads a bitmap; false (and no picture) when the file is missing or cannot be read.
    bool LoadPicture(const QString &path);
    void Cls();
    double dpiX() const;
    double dpiY() const;

  protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
};

class frmРисунок : public QWidget, public forms::RecordView {
  public:
    explicit frmРисунок(QWidget *parentWindow = nullptr);
    ~frmРисунок() override;

    static QString windowName() { return QStringLiteral("frmРисунок"); }
    // The caller's part: opens the viewer (loading it if needed) on `table`, with the name box on
    // Имя and the file box on `fileField`, armed and standing on the row `code`. Shows it maximised.
    static frmРисунок *ShowFor(const QString &table, const QString &fileField, qint64 code);
    // The same over the photos of one inspection (Имя and Файл of `source`), files of `folder`, in
    // any format the toolkit reads; the picture editor is not offered for them.
    static frmРисунок *ShowPhotos(const data::RecordSource &source, const QString &folder, qint64 code);

    QLineEdit *txtFields(int i) const; // 1: name, 2: file
    QLabel *Label1;
    QPushButton *CmdОбзор;
    QPushButton *Command1;
    QPushButton *cmdRefresh() const { return cmdRefresh_; }
    data::DataControl *Data1() const { return data1_; }
    forms::DataBar *Data1Bar() const { return data1Bar_; }
    data::DataControl *recordCursor() const override { return data1_; }
    PictureBox *Picture1;
    PictureBox *Picture2;
    QScrollBar *HScroll1;
    QScrollBar *VScroll1;

    void Form_Load();
    void Просмотр();
    void PaintViewport();
    void Command1_Click();
    void cmdRefresh_Click();
    void Data1_Error(int number, const QString &text, bool *suppress);

  protected:
    void resizeEvent(QResizeEvent *) override;

  private:
    QPushButton *cmdRefresh_ = nullptr;
    data::DataControl *data1_ = nullptr;
    forms::DataBar *data1Bar_ = nullptr;
    static frmРисунок *showOn(const data::RecordSource &source, const QString &fileField, qint64 code,
                              const QString &folder, bool photos);
    QString folder() const { return photos_ ? folder_ : PictureFolder; }
    QString folder_;
    bool photos_ = false;
    QLineEdit *name_;
    QLineEdit *file_;
    std::unique_ptr<TextBinding> nameBinding_;
    std::unique_ptr<TextBinding> fileBinding_;
};

} // namespace nortap::points

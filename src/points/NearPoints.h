#pragma once
// "Пункты рядом": the points within a radius of the navigator's point or of typed X and Y, nearest
// first, with the distance in metres and the direction angle; a double click (or Enter) moves the
// navigator to one. A point the user's clearance does not cover is not in the list at all, and a
// centre whose coordinates he may not see is refused: a distance to it would tell them.

#include <QWidget>

class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QLabel;
class QTableWidget;

namespace nortap::points {

class frmПунктыРядом : public QWidget {
  public:
    explicit frmПунктыРядом(QWidget *parentWindow = nullptr);

    static QString windowName() { return QStringLiteral("frmПунктыРядом"); }

    QLineEdit *txtX;
    QLineEdit *txtY;
    QDoubleSpinBox *txtРадиус;
    QPushButton *cmdТочка;
    QPushButton *cmdНайти;
    QTableWidget *grdПункты;
    QLabel *lblИтог;

    // The navigator's point as the centre, and the points near it; false where its coordinates
    // are not to be had.
    bool FromNavigator();
    // A place as the centre (from the map), and the points near it.
    void FromPlace(double x, double y);
    // The points near the typed centre.
    void Find();
    // Moves the navigator to the point of the row.
    void Go(int row);

  private:
    qint64 centre_ = 0; // the point the centre was taken from (left out of the list), 0: typed
};

} // namespace nortap::points

#pragma once
// "Схема пунктов": the points of the navigator's view on the plane, X to the north and Y to the east.
// Only what the view shows is read (by area, thinned when zoomed out); the navigator and the card
// follow a click, and a box drawn with the right button restricts the navigator to the points in it.

#include "data/PointArea.h"

#include <QColor>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QRubberBand;

namespace nortap::points {

class frmНавигатор;

// The drawing: a plane with a centre and a scale, the points of the last reading, the scale bar.
class MapView : public QWidget {
  public:
    explicit MapView(QWidget *parent);

    // At most this many points are read and drawn at once.
    static constexpr int Budget = 2500;
    // Names are written beside the points when no more than this many are drawn.
    static constexpr int Labelled = 200;

    void setArea(std::shared_ptr<const data::PointArea> area);
    // The highlighted point; the view moves to it when it lies outside.
    void setCurrent(qint64 key, const std::optional<data::AreaPoint> &where);
    qint64 current() const { return current_; }
    void fitAll();
    void zoomBy(double factor, const QPointF &about);
    void zoomBy(double factor) { zoomBy(factor, QPointF(width() / 2.0, height() / 2.0)); }
    void panBy(const QPointF &pixels);

    QPointF toScreen(double north, double east) const;
    // The place on the plane under a place of the screen (north, east), and the one under the crosshair.
    std::pair<double, double> placeAt(const QPointF &screen) const { return toPlane(screen); }
    std::pair<double, double> crosshair() const { return toPlane(centreOfScreen()); }
    data::AreaBox boxOf(const QRectF &screen) const;
    data::AreaBox visibleBox() const { return boxOf(QRectF(rect())); }
    double scale() const { return scale_; } // pixels per metre
    const data::AreaReading &reading() const { return reading_; }
    // Why the last reading failed; empty when it did not.
    const QString &error() const { return error_; }
    // The names written beside the points: each where it covers no other name, no point drawn and
    // not the scale bar, or left out.
    struct Label {
        qint64 key;
        QRectF rect; // of the text on the screen
        QString text;
    };
    std::vector<Label> labels() const;
    QRectF scaleBarRect() const;
    // The drawn point nearest to a place on the screen, within `radius` pixels.
    std::optional<qint64> pointAt(const QPointF &p, double radius = 6) const;
    // Reads what the view shows now, if a reading is due (the tests, without waiting for the timer).
    void readNow();

    std::function<void(qint64)> onPick;                     // a click or Enter on a point
    std::function<void(const data::AreaBox &)> onBox;       // a box drawn with the right button
    std::function<void(double north, double east)> onPlace; // a click with Ctrl: a place, no point
    std::function<void(const QString &pointer)> onState;    // after a reading or a move of the pointer
    std::function<void()> beforeRead;                       // may replace the area just before it is read
    // The legend: the sign types of the points drawn (each with its symbol), and "уничтожен" where
    // a destroyed point is drawn, in the order shown.
    QStringList legend() const;
    // The symbol a point is drawn with: its shape and colour by its sign type, crossed out when destroyed.
    struct Symbol {
        int shape = 0; // 0 a square, 1 a circle, 2 a triangle, 3 a diamond, 4 a cross, 5 a triangle down
        QColor colour;
        bool destroyed = false;
    };
    Symbol symbolOf(qint64 key) const;
    // The state of a drawn point's latest inspection (empty: none), which a small mark of its
    // colour beside the symbol shows; the legend lists the states drawn after the sign types.
    QString stateOf(qint64 key) const { return states_.value(key); }
    struct StateMark {
        int shape = 0; // 0 a dot, 1 a triangle, 2 a ring, 3 a cross, 4 a square (a state of the office's own)
        QColor colour;
    };
    static StateMark stateMark(const QString &state);
    // The coordinate grid: lines every step metres (1, 2 or 5 times a power of ten, some 100 pixels
    // apart), labelled with their X along the left edge and their Y along the top.
    double gridStep() const;
    // A distance and direction angle measured between two places (Shift and a click at each; a
    // click near a drawn point takes the point's place). Esc forgets it.
    struct Measure {
        data::AreaPoint from, to; // keys 0 where a place is no point
        bool complete = false;
        double distance() const;
        double direction() const; // degrees from the north clockwise, [0, 360)
    };
    const std::optional<Measure> &measure() const { return measure_; }
    void measureAt(const QPointF &screen);
    static QString MeasureText(const Measure &m);
    // More to say of the place under the pointer (its latitude and longitude), after its X and Y.
    std::function<QString(double north, double east)> pointerText;
    // The view on a place at a scale (pixels per metre).
    void showPlace(double north, double east, double scale);
    void replaceArea(std::shared_ptr<const data::PointArea> area) { area_ = std::move(area); }

    QSize sizeHint() const override { return {640, 480}; } // what a new window opens with

  protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

  private:
    void changed();
    QPointF centreOfScreen() const { return QPointF(width() / 2.0, height() / 2.0); }
    std::pair<double, double> toPlane(const QPointF &p) const; // (north, east)
    struct ScaleBar {
        double length; // pixels
        QString text;
        QPointF from;
    };
    ScaleBar scaleBar() const;
    void drawScaleBar(QPainter &p) const;

    std::shared_ptr<const data::PointArea> area_;
    data::AreaReading reading_;
    QHash<qint64, QString> names_;
    QHash<qint64, data::PointArea::Look> looks_;
    QHash<qint64, QString> states_;
    void drawStateMark(QPainter &p, const QPointF &at, const StateMark &m) const;
    QStringList legendStates() const;
    QHash<qint64, QString> signNames_; // read with each new area
    bool signsRead_ = false;
    Symbol signSymbol(qint64 sign) const;
    void drawSymbol(QPainter &p, const QPointF &at, const Symbol &s) const;
    void drawLegend(QPainter &p) const;
    QString error_;
    double north_ = 0, east_ = 0; // the centre of the view
    double scale_ = 1e-3;
    bool fitted_ = false;
    bool due_ = false;
    qint64 current_ = 0;
    std::optional<data::AreaPoint> currentAt_;
    std::optional<Measure> measure_;
    void drawGrid(QPainter &p) const;
    QTimer reader_;
    QPoint pressed_;
    QPointF last_;
    bool dragging_ = false;
    bool boxing_ = false;
    QRubberBand *band_ = nullptr;
};

class frmСхема : public QWidget {
  public:
    explicit frmСхема(QWidget *parentWindow = nullptr);
    ~frmСхема() override;

    static QString windowName() { return QStringLiteral("frmСхема"); }

    QPushButton *cmdВсе;
    QPushButton *cmdКрупнее;
    QPushButton *cmdМельче;
    QPushButton *cmdВыбратьВидимые;
    QPushButton *cmdНайти;
    QPushButton *cmdСохранить;
    QPushButton *cmdПечать;
    QPushButton *cmdРядом;
    MapView *picСхема;
    QLabel *lblСостояние;

    // Reads the navigator's view again (a view button, a restriction, a mark).
    void Reload();
    void Follow();
    void Pick(qint64 key);
    void SelectBox(const data::AreaBox &box);
    // "Найти пункт": asks for a name and shows the point close up, the navigator and the card on it.
    void cmdНайти_Click();
    // Whether the map shows a point of that name; a register that cannot be read throws.
    bool FindPoint(const QString &name);
    // "Сохранить изображение": the view as it stands, as PNG or PDF, for the user alone.
    void cmdСохранить_Click();
    bool SaveImage(const QString &path, bool pdf);
    // "Печать": the view as it stands, with its grid, legend and scale bar, on the printer (or into
    // the PDF file) the user picks in the print dialog.
    void cmdПечать_Click();
    // "Пункты рядом" around a place of the plane: the crosshair's (the button) or a clicked one
    // (a click with Ctrl).
    void NearPlace(double north, double east);

  protected:
    bool event(QEvent *e) override;

  private:
    frmНавигатор *navigator(); // attached; opened when it is not
    void attach(frmНавигатор *nav);
    void showState(const QString &pointer);
    // Reads the user's clearance again; true when it changed since the last reading.
    bool refreshClearance();
    std::shared_ptr<data::PointArea> makeArea();

    QPointer<frmНавигатор> nav_;
    QList<QMetaObject::Connection> links_;
    QString clearance_;
    QString notice_; // said of the last box; kept until the next reading
    QString system_; // the definition of the current point's system: B and L under the pointer
};

} // namespace nortap::points

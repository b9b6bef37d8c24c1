/*
 * Covers the screen with a modal lock window on which four pictures drift until the user's
 * password is entered. Timer1 moves the pictures; Timer2 hides the password prompt again. Key
 * presses, clicks and refused attempts to close all end in ShowPrompt, and Enter in the field
 * leads to Text1_Enter, which checks the text against the database. The flag unlocked_ ties the
 * parts together: it is set only after a successful check, and until then closeEvent and reject
 * keep the window open.
 */
#include "ScreenLock.h"

#include "data/Passwords.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Twips.h"
#include "shell/Artwork.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace nortap {

namespace {
// Scaled contents stretch the pixmap to the label, so the geometry set later decides the picture's
// size, whatever size it was drawn in.
QLabel *pictureBox(QWidget *parent, const char *name, const QString &accessible) {
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromUtf8(name));
    l->setAccessibleName(accessible);
    l->setScaledContents(true);
    return l;
}
} // namespace

frmЗаставка1::frmЗаставка1(data::Database &db, qint64 userCode, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), db_(db),
      userCode_(userCode) {
    setObjectName(QStringLiteral("frmЗаставка1"));
    setAccessibleName(QStringLiteral("Заставка"));
    setWindowTitle(applicationTitle());
    setModal(true);
    setAutoFillBackground(true);
    // All colours are taken from roles of this one palette, so they follow the colour scheme in
    // use. Roles meant for text serve here as backgrounds.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::ButtonText));
    setPalette(pal);

    Text2 = new QTextEdit(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setReadOnly(true);
    Text2->setFrameShape(QFrame::NoFrame);
    Text2->setFocusPolicy(Qt::NoFocus);
    Text2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont f(QStringLiteral("Times New Roman"));
    f.setPointSizeF(9.75);
    Text2->setFont(f);
    QPalette p2 = Text2->palette();
    p2.setColor(QPalette::Base, pal.color(QPalette::Shadow));
    p2.setColor(QPalette::Text, pal.color(QPalette::Base));
    Text2->setPalette(p2);
    Text2->document()->setDocumentMargin(0);
    Text2->setPlainText(QStringLiteral("ПК \"Нортап\"\nВведите пароль\n"));
    // Alignment belongs to each text block, so it is set after setPlainText has created them. The
    // closing line break makes a third, empty block.
    for (QTextBlock b = Text2->document()->begin(); b.isValid(); b = b.next()) {
        QTextCursor c(b);
        QTextBlockFormat bf = c.blockFormat();
        bf.setAlignment(Qt::AlignHCenter);
        c.setBlockFormat(bf);
    }
    Text2->setAccessibleName(QStringLiteral("Введите пароль"));
    Text2->hide();

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setEchoMode(QLineEdit::Password);
    Text1->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // '*', not the style's dot
    Text1->setAccessibleName(QStringLiteral("Пароль"));
    QPalette p1 = Text1->palette();
    p1.setColor(QPalette::Base, pal.color(QPalette::WindowText));
    p1.setColor(QPalette::Text, pal.color(QPalette::HighlightedText));
    Text1->setPalette(p1);
    Text1->hide();

    Picture1 = pictureBox(this, "Picture1", QStringLiteral("Рисунок 1"));
    Image1 = pictureBox(Picture1, "Image1", QStringLiteral("Значок программы"));
    Image1->setPixmap(art::programIcon(128));
    Picture2 = pictureBox(this, "Picture2", QStringLiteral("Рисунок 2"));
    imgLogo = pictureBox(Picture2, "imgLogo", QStringLiteral("Значок программы"));
    imgLogo->setPixmap(art::programIcon(128));
    Picture3 = pictureBox(this, "Picture3", QStringLiteral("Рисунок 3"));
    Picture3->setPixmap(art::surveyPlan(QSize(210, 240)));
    Picture4 = pictureBox(this, "Picture4", QStringLiteral("Рисунок 4"));
    Picture4->setPixmap(art::theodolite(QSize(105, 91)));
    for (QLabel *l : {Picture1, Picture2, Picture3, Picture4, Image1, imgLogo})
        l->setAttribute(Qt::WA_TransparentForMouseEvents); // clicks reach the window

    place(Text2, 840, 600, 1695, 555);
    place(Text1, 1200, 1200, 1215, 285);
    // Left, top, width and height in twips, in the order of the boxes in placePictures; the steps
    // are set further down.
    pics_[0] = {1200, 3480, 1095, 1095};
    pics_[1] = {9240, 6840, 1455, 1575};
    pics_[2] = {7800, 480, 3135, 3615};
    pics_[3] = {3240, 720, 1575, 1365};
    placePictures();

    Text1->installEventFilter(this);
    Text2->installEventFilter(this);
    connect(Text1, &QLineEdit::returnPressed, this, [this] { Text1_Enter(); });

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer2.setObjectName(QStringLiteral("Timer2"));

    // Load
    Timer1.setInterval(200);
    for (auto &p : pics_)
        p.stepX = p.stepY = 100;
    Timer2.setInterval(30000);
    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
    connect(&Timer2, &QTimer::timeout, this, [this] { Timer2_Timer(); });
    // The whole screen also where no window manager takes the full-screen state.
    if (QScreen *s = parent ? parent->screen() : screen()) setGeometry(s->geometry());
    setWindowState(Qt::WindowFullScreen);
}

// Takes twips and converts each axis with its own resolution. At 96 dpi a pixel is 15 twips, so a
// left of 1200 lands at pixel 80.
void frmЗаставка1::place(QWidget *w, int left, int top, int width, int height) const {
    const double dx = logicalDpiX(), dy = logicalDpiY();
    w->setGeometry(twipsToPixels(left, dx), twipsToPixels(top, dy), twipsToPixels(width, dx),
                   twipsToPixels(height, dy));
}

void frmЗаставка1::placePictures() {
    QLabel *boxes[] = {Picture1, Picture2, Picture3, Picture4};
    for (int i = 0; i < 4; ++i)
        place(boxes[i], pics_[i].left, pics_[i].top, pics_[i].width, pics_[i].height);
    // The icons lie inside their boxes and use the boxes' coordinates, so they are fitted after
    // the loop has given the boxes their new size.
    Image1->setGeometry(Picture1->rect());
    imgLogo->setGeometry(Picture2->rect());
}

// The window's current size in twips, the unit of pics_, so that bounce compares like with like.
Area frmЗаставка1::area() const {
    return {0, 0, pixelsToTwips(width(), logicalDpiX()), pixelsToTwips(height(), logicalDpiY())};
}

// The movement starts only when the window is shown, not in the constructor.
void frmЗаставка1::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    if (!unlocked_) Timer1.start();
}

// The area is read anew at each tick, so a changed window size counts from the next step.
void frmЗаставка1::Timer1_Timer() {
    const Area a = area();
    for (auto &p : pics_)
        bounce(p, a);
    placePictures();
}

void frmЗаставка1::Timer2_Timer() {
    Text2->hide();
    Text1->hide();
}

// The Enter that unlocks still travels on from Text1 to keyPressEvent; without the first check it
// would bring the prompt back and restart Timer2.
void frmЗаставка1::ShowPrompt() {
    if (unlocked_) return;
    Text1->show();
    Text2->show();
    // For example, a key pressed 20 seconds into the period leaves the prompt up for 10 more, not
    // 30.
    Text1->setFocus();
    // A running period is left alone: the prompt goes at the tick already due.
    if (!Timer2.isActive()) Timer2.start();
}

// Has three outcomes: unlocked, wrong password, or a check that failed with a database error. The
// last two keep the lock and select the old text, so that the next typing replaces it.
void frmЗаставка1::Text1_Enter() {
    if (unlocked_) return;
    bool ok = false;
    try {
        ok = VerifyPassword(db_, userCode_, Text1->text());
    } catch (const data::DbError &e) {
        // Not a wrong password: the user is told why the check could not be made.
        dialogs().message(e.text(), QStringLiteral("Ошибка"), Icon::Critical);
        Text1->setFocus();
        Text1->selectAll();
        return;
    }
    if (ok) {
        // Set before accept(), because closeEvent and reject turn closing away while it is false.
        unlocked_ = true;
        Timer1.stop();
        Timer2.stop();
        Text1->clear();
        accept();
        return;
    }
    dialogs().message(QStringLiteral("Пароль неверен, Попробуйте еще раз!"), QStringLiteral("Ошибка"));
    Text1->setFocus();
    Text1->selectAll();
}

// The base class is not called, so its own handling of Esc and Enter never runs. The key that
// brings the prompt is used up here and not typed into Text1.
void frmЗаставка1::keyPressEvent(QKeyEvent *e) {
    // Every key, Esc included, only brings the prompt; nothing but the password closes the lock.
    ShowPrompt();
    e->accept();
}

void frmЗаставка1::mousePressEvent(QMouseEvent *e) {
    ShowPrompt();
    e->accept();
}

// While Text1 has the focus it takes the keys itself, so they are seen here first. The event is
// then passed on, and the character still reaches the field.
bool frmЗаставка1::eventFilter(QObject *o, QEvent *e) {
    if (e->type() == QEvent::KeyPress && (o == Text1 || o == Text2)) ShowPrompt();
    if (e->type() == QEvent::MouseButtonPress && o == Text2) ShowPrompt();
    return QDialog::eventFilter(o, e);
}

// Catches a close request from the window system, such as Alt+F4, and answers it with the prompt.
void frmЗаставка1::closeEvent(QCloseEvent *e) {
    if (unlocked_) {
        QDialog::closeEvent(e);
        return;
    }
    e->ignore();
    ShowPrompt();
}

// QDialog's ordinary way of cancelling; it works only once the lock is open.
void frmЗаставка1::reject() {
    if (unlocked_)
        QDialog::reject();
    else
        ShowPrompt();
}

} // namespace nortap

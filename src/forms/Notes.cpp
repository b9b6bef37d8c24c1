/*
 * Shows one note of a record window in an editor of its own. The text and the right to change it
 * are taken from the caller once, in open(), and from then on the editor works on its own copy.
 * That copy goes back through the opener's setText, under the same index, only when cmdЗаписать is
 * pressed; cmdCancel closes the window and leaves the opener's text alone.
 */
#include "Notes.h"

#include <QMdiArea>

#include "forms/RecordWindow.h"
#include "forms/WindowRegistry.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace nortap::forms {

FrmПримечание2::FrmПримечание2(RecordWindowBase *opener, const QString &text, int noteIndex, bool writable,
                               QWidget *qtParent)
    : QWidget(qtParent), opener_(opener), index_(noteIndex), writable_(writable) {
    setObjectName(QStringLiteral("FrmПримечание2"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Примечание"));

    menuBar = new QMenuBar(this);
    mnuВставка = menuBar->addMenu(QStringLiteral("Вставка"));
    mnuВставка->setObjectName(QStringLiteral("mnuВставка"));
    const char *const heads[] = {"С п и с о к   к о н с т а н т",
                                 "С п и с о к   в в е д е н н ы х   п а р а м е т р о в",
                                 "Ф  у  н  к  ц  и  и"};
    // Each group is a heading followed by one placeholder entry, with separators only between
    // groups; g + 1 gives the entries the names mnuВставка1(0) to mnuВставка3(0).
    for (int g = 0; g < 3; ++g) {
        if (g > 0) mnuВставка->addSeparator();
        mnuВставка->addAction(QString::fromUtf8(heads[g]));
        QAction *entry = mnuВставка->addAction(QStringLiteral("(отсутствуют)"));
        entry->setObjectName(QStringLiteral("mnuВставка%1(0)").arg(g + 1));
    }

    txtprim = new QPlainTextEdit(this);
    txtprim->setObjectName(QStringLiteral("txtprim"));
    txtprim->setAccessibleName(QStringLiteral("Примечание"));
    txtprim->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A caller that is not editing gets a view only: the text can be read but not typed into, and
    // the save button below is hidden.
    txtprim->setReadOnly(!writable_);
    QPalette p = txtprim->palette();
    p.setColor(QPalette::Base,
               QApplication::palette().color(writable_ ? QPalette::ToolTipBase : QPalette::Base));
    txtprim->setPalette(p);
    txtprim->setPlainText(text);

    cmdЗаписать = new QPushButton(QStringLiteral("Записать"), this);
    cmdЗаписать->setObjectName(QStringLiteral("cmdЗаписать"));
    cmdЗаписать->setVisible(writable_);
    cmdCancel = new QPushButton(QStringLiteral("Отказ"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdЗаписать);
    buttons->addWidget(cmdCancel);
    auto *lay = new QVBoxLayout(this);
    lay->setMenuBar(menuBar);
    lay->addWidget(txtprim, 1);
    lay->addLayout(buttons);
    resize(480, 320);

    for (QPushButton *b : {cmdЗаписать, cmdCancel})
        b->setAutoDefault(true); // Enter presses a focused button
    connect(cmdЗаписать, &QPushButton::clicked, this, [this] { cmdЗаписать_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

void FrmПримечание2::place(QMdiArea *area, QMdiSubWindow *sub) {
    // Editors opened one after another step down and right by a title bar, as a cascade does, so
    // that none hides another; a step that would leave the area starts again at its edge.
    const QList<QMdiSubWindow *> all = area->subWindowList(QMdiArea::CreationOrder);
    QPoint at = sub->pos();
    // Walking the creation order backwards finds the newest other editor first; sub is already in
    // the list, so it has to be skipped. With no other editor, the position the area gave stays.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (*it != sub && dynamic_cast<FrmПримечание2 *>((*it)->widget())) {
            const int step = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub);
            at = (*it)->pos() + QPoint(step, step);
            break;
        }
    const QSize room = area->viewport()->size();
    // Each axis wraps by itself: in a room 1000 wide, a window 480 wide at x = 540 would end at
    // 1020, so x becomes 0 while y keeps its step.
    if (at.x() + sub->width() > room.width()) at.setX(0);
    if (at.y() + sub->height() > room.height()) at.setY(0);
    // An editor dragged past the left or top edge has a negative position, which the next one must
    // not inherit.
    sub->move(std::max(0, at.x()), std::max(0, at.y()));
}

FrmПримечание2 *FrmПримечание2::open(RecordWindowBase &caller, int noteIndex) {
    auto *e = new FrmПримечание2(&caller, caller.text(noteIndex), noteIndex, caller.isEditing());
    if (QMdiArea *area = WindowRegistry::instance().area()) {
        QMdiSubWindow *sub = area->addSubWindow(e);
        sub->show();
        // place() reads the position and size of sub, so it runs after the area has taken the
        // window in and shown it.
        place(area, sub);
        area->setActiveSubWindow(sub);
    } else {
        e->show();
    }
    return e;
}

void FrmПримечание2::cmdЗаписать_Click() {
    const QString text = txtprim->toPlainText();
    // Everything needed later is copied to locals before closing, because the window is deleted on
    // close and its members may be gone afterwards. The QPointer turns null if the opener is
    // destroyed meanwhile, and the text is then dropped.
    QPointer<RecordWindowBase> target = opener_;
    const int index = index_;
    closeWindow(this);
    if (target) target->setText(index, text);
}

void FrmПримечание2::cmdCancel_Click() {
    closeWindow(this);
}

} // namespace nortap::forms

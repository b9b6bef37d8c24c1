// Layouts stated as trees: where a form puts its cells, what tab pages receive, and how a tree made
// elsewhere is found by name and extended before it is attached.

#include "forms/Layout.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

using namespace nortap::forms::layouts;

namespace {
QWidget *named(QWidget *w, const char *name) {
    w->setObjectName(QString::fromUtf8(name));
    return w;
}
// Row, column, row span and column span of a widget in a grid, or nothing.
QList<int> cellOf(QGridLayout *g, QWidget *w) {
    const int i = g->indexOf(w);
    if (i < 0) return {};
    int r = 0, c = 0, rs = 0, cs = 0;
    g->getItemPosition(i, &r, &c, &rs, &cs);
    return {r, c, rs, cs};
}
} // namespace

class TestLayoutTree : public QObject {
    Q_OBJECT

  private slots:
    void formPlacesItsCells() {
        QWidget owner;
        auto *la = named(new QLabel(QStringLiteral("A:")), "la");
        auto *fa = named(new QLineEdit, "fa");
        auto *whole = named(new QPushButton(QStringLiteral("B")), "whole");
        auto *lc = named(new QLabel(QStringLiteral("C:")), "lc");
        auto *fc1 = named(new QLineEdit, "fc1");
        auto *fc2 = named(new QLineEdit, "fc2");
        QWidget *none = nullptr;
        const Node::Made made =
            Form{{la, fa}, {whole}, {lc, Row{fc1, Node(fc2).stretch(2)}.named(QStringLiteral("c"))}, {none}}
                .rowsAtTop()
                .named(QStringLiteral("form"))
                .attachTo(&owner);
        auto *g = qobject_cast<QGridLayout *>(owner.layout());
        QVERIFY(g);
        QCOMPARE(made.value(QStringLiteral("form")), g);
        const struct {
            QWidget *w;
            QList<int> cell;
        } cases[] = {
            {la, {0, 0, 1, 1}},
            {fa, {0, 1, 1, 1}},
            {whole, {1, 0, 1, 2}},
            {lc, {2, 0, 1, 1}},
        };
        for (const auto &c : cases) {
            QCOMPARE(cellOf(g, c.w), c.cell);
            QCOMPARE(c.w->parentWidget(), &owner);
        }
        // The field cell is a row of its own, made under its name; the stretch is the item's.
        auto *row = qobject_cast<QHBoxLayout *>(made.value(QStringLiteral("c")));
        QVERIFY(row);
        QCOMPARE(row->indexOf(fc2), 1);
        QCOMPARE(row->stretch(1), 2);
        QCOMPARE(fc1->parentWidget(), &owner);
        // The empty row takes a row of the grid; the spare height goes below the last.
        QCOMPARE(g->columnStretch(1), 1);
        QCOMPARE(g->rowStretch(4), 1);
        QCOMPARE(g->rowStretch(3), 0);
    }

    void tabsFillTheirPages() {
        QWidget owner;
        auto *tabs = new QTabWidget;
        auto *made = new QWidget;
        tabs->addTab(made, QStringLiteral("Первая"));
        auto *a = new QLineEdit, *b = new QLineEdit;
        Column{Tabs{tabs, {Tab{made, Column{a}}, Tab{QStringLiteral("Вторая"), Row{b}}}}}.attachTo(&owner);
        // A page made before keeps its place and caption; a new one is added under its caption.
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Первая"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Вторая"));
        QCOMPARE(a->parentWidget(), made);
        QCOMPARE(b->parentWidget(), tabs->widget(1));
        QVERIFY(qobject_cast<QHBoxLayout *>(tabs->widget(1)->layout()));
        QCOMPARE(tabs->parentWidget(), &owner);
    }

    void treeIsExtendedByName() {
        QWidget owner;
        auto *save = new QPushButton, *more = new QPushButton, *add = new QPushButton;
        Node tree = Column{Row{Column{save, Stretch{}}.named(QStringLiteral("side"))}, Row{add}};
        QVERIFY(!tree.find(QStringLiteral("absent")));
        Node *side = tree.find(QStringLiteral("side"));
        QVERIFY(side);
        side->insert(1, more);
        const Node::Made made = tree.attachTo(&owner);
        auto *col = qobject_cast<QVBoxLayout *>(made.value(QStringLiteral("side")));
        QVERIFY(col);
        QCOMPARE(col->indexOf(save), 0);
        QCOMPARE(col->indexOf(more), 1);
        QCOMPARE(col->count(), 3); // and the stretch last
        QCOMPARE(add->parentWidget(), &owner);
        // The tree copied before the change is a value of its own.
        Node copy = Column{Row{}.named(QStringLiteral("r"))};
        Node other = copy;
        other.find(QStringLiteral("r"))->add(new QPushButton(&owner));
        QCOMPARE(copy.find(QStringLiteral("r"))->items().size(), 0);
        QCOMPARE(other.find(QStringLiteral("r"))->items().size(), 1);
    }
};

QTEST_MAIN(TestLayoutTree)
#include "test_ui_layouttree.moc"

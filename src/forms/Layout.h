#pragma once
// Layouts as nested declarations. A window states where its controls stand as a tree of columns,
// rows, forms and tab pages, and the tree makes the Qt layouts in one step:
//
//     using namespace forms::layouts;
//     Column{
//         Row{Image1, Column{Form{{lblName, txtName}, {lblKind, txtKind}}}.stretch(1)},
//         Tabs{tabs, {Tab{page0, Form{{lblFrom, txtFrom}}.rowsAtTop()}, Tab{"Коды", codes}}},
//         Row{cmdAdd, cmdDelete, Stretch{}},
//     }.attachTo(window);
//
// The tree holds only pointers to controls made before; making the layouts reparents the controls
// into the widget the tree is attached to (a tab page's controls into the page). A node may carry a
// name, so that a window can take a tree made elsewhere and extend or replace a part of it:
//
//     Node tree = standardTree();
//     tree.find("side")->insert(1, cmdExtra);
//
// Nodes are values: a tree is copied and changed freely until it is attached, once.

#include <QHash>
#include <QList>
#include <QString>
#include <initializer_list>

class QLayout;
class QTabWidget;
class QWidget;

namespace nortap::forms::layouts {

class Node {
  public:
    enum class Kind { Empty, Widget, Stretch, Column, Row, Form, FormRow, Tabs, Tab };

    Node() = default;
    Node(QWidget *widget); // implicit: a control stands for itself in every list of items

    Kind kind() const { return kind_; }
    QWidget *widget() const { return widget_; }
    const QList<Node> &items() const { return items_; }
    QString name() const { return name_; }

    // The share of a box's spare length this item takes (QBoxLayout's stretch factor).
    Node &stretch(int factor);
    Node &named(const QString &name);
    // Form: the rows keep to the top of a taller place (the spare height goes below the last).
    Node &rowsAtTop();

    Node &add(const Node &item);
    Node &insert(qsizetype at, const Node &item);
    // The first node of this name in the tree (this one included), or null.
    Node *find(const QString &name);

    // The layouts made by attaching, by the names of their nodes.
    using Made = QHash<QString, QLayout *>;
    // Makes the layout of this node (a Column, Row or Form) and sets it on `owner`.
    Made attachTo(QWidget *owner) const;

  protected:
    explicit Node(Kind kind, std::initializer_list<Node> items = {});
    Kind kind_ = Kind::Empty;
    QWidget *widget_ = nullptr;
    int stretch_ = 0;
    bool rowsAtTop_ = false;
    QString name_;
    QString caption_; // Tab: the caption of a page it makes
    QList<Node> items_;

  private:
    QLayout *make(Made &made) const;
    QLayout *makeBox(Made &made) const;
    QLayout *makeForm(Made &made) const;
    void fillTabs(Made &made) const;
};

// Items one below the other, and one beside the other.
struct Column : Node {
    Column(std::initializer_list<Node> items) : Node(Kind::Column, items) {}
};
struct Row : Node {
    Row(std::initializer_list<Node> items) : Node(Kind::Row, items) {}
};

// One row of a Form: a label cell and a field cell, or one item across both.
struct FormRow : Node {
    FormRow(const Node &label, const Node &field);
    FormRow(const Node &whole);
};

// Rows of a label and a field; the field column takes the spare width.
struct Form : Node {
    Form(std::initializer_list<FormRow> rows);
};

// The spare length of a box goes here.
struct Stretch : Node {
    explicit Stretch(int factor = 1) : Node(Kind::Stretch) { stretch_ = factor; }
};

// A tab page: one a window made before (which keeps its caption if it already stands in the tab
// widget), or a new one of that caption; `content` is the page's layout.
struct Tab : Node {
    Tab(QWidget *page, const Node &content);
    Tab(const QString &caption, const Node &content);
};

// The pages of a tab widget the window made before.
struct Tabs : Node {
    Tabs(QTabWidget *tabs, std::initializer_list<Tab> pages);
};

} // namespace nortap::forms::layouts

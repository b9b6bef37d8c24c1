/*
 * Turns a tree of Node values into nested Qt layouts. attachTo starts at one node, make picks the
 * builder for its kind, and makeBox and makeForm call make again for nested columns, rows and
 * forms, while fillTabs gives tab pages layouts of their own. The same Made hash is passed by
 * reference down the whole descent, so named layouts from deep in the tree reach the caller too. A
 * node whose kind does not fit its place is passed over silently.
 */
#include "Layout.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>

namespace nortap::forms::layouts {

// A null control gives an Empty node, which the builders skip, so a window can list a button it
// did not make without testing for it first.
Node::Node(QWidget *widget) : kind_(widget ? Kind::Widget : Kind::Empty), widget_(widget) {}

Node::Node(Kind kind, std::initializer_list<Node> items) : kind_(kind), items_(items) {}

Node &Node::stretch(int factor) {
    stretch_ = factor;
    return *this;
}

Node &Node::named(const QString &name) {
    name_ = name;
    return *this;
}

Node &Node::rowsAtTop() {
    rowsAtTop_ = true;
    return *this;
}

Node &Node::add(const Node &item) {
    items_ << item;
    return *this;
}

Node &Node::insert(qsizetype at, const Node &item) {
    // The position is clamped: in a list of three, 9 appends and -1 puts the item in front.
    items_.insert(std::clamp<qsizetype>(at, 0, items_.size()), item);
    return *this;
}

Node *Node::find(const QString &name) {
    if (name_ == name) return this;
    // Depth first, in the order of the items. The pointer leads into items_, so adding to or
    // removing from that list afterwards can leave it dangling.
    for (Node &n : items_)
        if (Node *found = n.find(name)) return found;
    return nullptr;
}

FormRow::FormRow(const Node &label, const Node &field) : Node(Kind::FormRow, {label, field}) {}

FormRow::FormRow(const Node &whole) : Node(Kind::FormRow, {whole}) {}

Form::Form(std::initializer_list<FormRow> rows) : Node(Kind::Form) {
    for (const FormRow &r : rows)
        items_ << r;
}

Tab::Tab(QWidget *page, const Node &content) : Node(Kind::Tab, {content}) {
    widget_ = page;
}

Tab::Tab(const QString &caption, const Node &content) : Node(Kind::Tab, {content}) {
    caption_ = caption;
}

Tabs::Tabs(QTabWidget *tabs, std::initializer_list<Tab> pages) : Node(Kind::Tabs) {
    widget_ = tabs;
    for (const Tab &t : pages)
        items_ << t;
}

Node::Made Node::attachTo(QWidget *owner) const {
    Made made;
    // A node that is no Column, Row or Form makes no layout: the owner stays as it is and the
    // result is empty.
    if (QLayout *l = make(made)) owner->setLayout(l);
    return made;
}

void Node::fillTabs(Made &made) const {
    auto *tabs = qobject_cast<QTabWidget *>(widget_);
    if (!tabs) return;
    for (const Node &t : items_) {
        if (t.kind_ != Kind::Tab) continue;
        QWidget *page = t.widget_ ? t.widget_ : new QWidget;
        // A page already in the tab widget is not added again, so it keeps its position there.
        if (tabs->indexOf(page) < 0) tabs->addTab(page, t.caption_);
        if (!t.items_.isEmpty())
            if (QLayout *l = t.items_.first().make(made)) page->setLayout(l);
    }
}

QLayout *Node::makeBox(Made &made) const {
    QBoxLayout *box = kind_ == Kind::Column ? static_cast<QBoxLayout *>(new QVBoxLayout) : new QHBoxLayout;
    for (const Node &n : items_) {
        switch (n.kind_) {
        case Kind::Widget:
            box->addWidget(n.widget_, n.stretch_);
            break;
        case Kind::Stretch:
            box->addStretch(n.stretch_);
            break;
        case Kind::Tabs:
            n.fillTabs(made);
            if (n.widget_) box->addWidget(n.widget_, n.stretch_);
            break;
        case Kind::Column:
        case Kind::Row:
        case Kind::Form:
            box->addLayout(n.make(made), n.stretch_);
            break;
        default: // a cell of a form or a page outside their places: nothing to lay out
            break;
        }
    }
    return box;
}

QLayout *Node::makeForm(Made &made) const {
    auto *grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const Node &r : items_) {
        if (r.kind_ != Kind::FormRow) continue;
        // A row of one item spans both columns (span 2); a label and a field take one column each.
        const int span = r.items_.size() == 1 ? 2 : 1;
        for (int column = 0; column < r.items_.size() && column < 2; ++column) {
            const Node &cell = r.items_[column];
            switch (cell.kind_) {
            case Kind::Widget:
                grid->addWidget(cell.widget_, row, column, 1, span);
                break;
            case Kind::Tabs:
                cell.fillTabs(made);
                if (cell.widget_) grid->addWidget(cell.widget_, row, column, 1, span);
                break;
            case Kind::Column:
            case Kind::Row:
            case Kind::Form:
                grid->addLayout(cell.make(made), row, column, 1, span);
                break;
            default:
                break;
            }
        }
        ++row;
    }
    // By now row is the number of form rows: after three rows (0 to 2) the stretch goes to the
    // empty row 3.
    if (rowsAtTop_) grid->setRowStretch(row, 1);
    return grid;
}

QLayout *Node::make(Made &made) const {
    QLayout *layout = nullptr;
    if (kind_ == Kind::Column || kind_ == Kind::Row)
        layout = makeBox(made);
    else if (kind_ == Kind::Form)
        layout = makeForm(made);
    else
        return nullptr;
    // Entered after the children, so if a nested node has the same name, the outer layout replaces
    // it.
    if (!name_.isEmpty()) made.insert(name_, layout);
    return layout;
}

} // namespace nortap::forms::layouts

/*
 * Shows the pages of a help book in a text browser beside two tabs, a contents list and a keyword
 * index. The three ways of opening it read the book through load(), then pick the tab and the page
 * and bring the window up; when load() fails they return false before anything on show changes.
 * Topics and keywords are opened through showTarget(), while links inside a page are followed by
 * the browser itself. Both end in the browser's sourceChanged signal, which moves the mark in the
 * contents list to match the page.
 */
#include "HelpViewer.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace nortap {

HelpViewer::HelpViewer(QWidget *owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(QStringLiteral("Справка: Нортап"));
    // Closing hides the window and keeps the object, so the main window can show the same viewer
    // again.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto *split = new QSplitter(this);
    tabs_ = new QTabWidget(split);
    tabs_->setObjectName(QStringLiteral("tabHelp"));

    topics_ = new QListWidget;
    topics_->setObjectName(QStringLiteral("lstTopics"));
    topics_->setAccessibleName(QStringLiteral("Содержание"));
    tabs_->addTab(topics_, QStringLiteral("Содержание"));

    auto *indexPage = new QWidget;
    auto *iv = new QVBoxLayout(indexPage);
    auto *label = new QLabel(QStringLiteral("&Введите ключевое слово:"));
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("txtKeyword"));
    label->setBuddy(search_);
    search_->setAccessibleName(QStringLiteral("Введите ключевое слово"));
    keywords_ = new QListWidget;
    keywords_->setObjectName(QStringLiteral("lstKeywords"));
    keywords_->setAccessibleName(QStringLiteral("Ключевые слова"));
    auto *show = new QPushButton(QStringLiteral("&Показать"));
    show->setObjectName(QStringLiteral("cmdShow"));
    show->setAccessibleName(QStringLiteral("Показать"));
    iv->addWidget(label);
    iv->addWidget(search_);
    iv->addWidget(keywords_, 1);
    iv->addWidget(show);
    tabs_->addTab(indexPage, QStringLiteral("Указатель"));

    page_ = new QTextBrowser(split);
    page_->setObjectName(QStringLiteral("txtPage"));
    page_->setAccessibleName(QStringLiteral("Текст справки"));
    page_->setOpenExternalLinks(false);
    // Index 1 is the page: width gained by the window goes to the text, not to the tabs.
    split->setStretchFactor(1, 1);

    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    lay->addWidget(split);
    resize(900, 600);

    connect(topics_, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row -1 comes when no topic is selected; the page on show then stays.
        if (row >= 0 && row < book_.contents.size()) showTarget(book_.contents[row].file);
    });
    // The contents list marks the topic on show, however it was reached (a link, the index), so
    // a click on a topic always shows it.
    connect(page_, &QTextBrowser::sourceChanged, this, [this](const QUrl &url) {
        // The comparison is by file name without folder or anchor, so "page.html#part" still marks
        // the topic whose file is page.html. A page that is no topic leaves row at -1, which
        // clears the mark.
        const QString file = QFileInfo(url.toLocalFile()).fileName();
        int row = -1;
        for (int i = 0; i < book_.contents.size() && row < 0; ++i)
            if (QFileInfo(book_.pathOf(book_.contents[i].file)).fileName() == file) row = i;
        // Without the block the new mark would call showTarget() with the topic's own target and
        // so replace the place just reached, an anchor included.
        const QSignalBlocker block(topics_);
        topics_->setCurrentRow(row);
    });
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int i) {
        if (i == 1) search_->setFocus();
    });
    connect(search_, &QLineEdit::textChanged, this, [this] { fillKeywords(); });
    // Enter in the search box, a double click or Enter in the list and the button share this; with
    // no keyword matching there is no current item and nothing happens.
    auto openKeyword = [this] {
        QListWidgetItem *it = keywords_->currentItem();
        if (it) showTarget(it->data(Qt::UserRole).toString());
    };
    connect(search_, &QLineEdit::returnPressed, this, openKeyword);
    connect(keywords_, &QListWidget::itemActivated, this, openKeyword);
    connect(show, &QPushButton::clicked, this, openKeyword);
    // A help window goes away with Esc, as the viewers of other programs do.
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WindowShortcut);
    connect(esc, &QShortcut::activated, this, &QWidget::close);
}

bool HelpViewer::load(const QString &helpFilePath, QString *error) {
    auto book = HelpBook::load(helpFilePath, error);
    // book_ and both lists are still those of the last good load at this point.
    if (!book) return false;
    book_ = *book;
    loadedFrom_ = helpFilePath;
    // Lets the browser find pictures and pages named relative to the book's folder.
    page_->setSearchPaths({book_.folder});
    // Keeps the rebuilding of the list from opening a page; the callers choose the page
    // themselves.
    const QSignalBlocker block(topics_);
    topics_->clear();
    for (const auto &t : book_.contents)
        topics_->addItem(t.title);
    // The search text may be unchanged while the book is new, so textChanged cannot be relied on
    // to refill the list.
    fillKeywords();
    return true;
}

void HelpViewer::fillKeywords() {
    keywords_->clear();
    for (const auto &k : book_.search(search_->text())) {
        auto *it = new QListWidgetItem(k.word, keywords_);
        it->setData(Qt::UserRole, k.target);
    }
    // The first match is made current, so Enter in the search box opens it without a visit to the
    // list.
    if (keywords_->count() > 0) keywords_->setCurrentRow(0);
}

void HelpViewer::showTarget(const QString &target) {
    const QString path = book_.pathOf(target);
    QUrl url = QUrl::fromLocalFile(path);
    // fromLocalFile() takes a "#" for part of a file name, so the anchor is set separately:
    // "page.html#part" gives the fragment "part".
    const qsizetype hash = target.indexOf(QLatin1Char('#'));
    if (hash >= 0) url.setFragment(target.mid(hash + 1));
    page_->setSource(url);
}

void HelpViewer::bringUp() {
    show();
    raise();
    activateWindow();
}

bool HelpViewer::showContents(const QString &helpFilePath, QString *error) {
    if (!load(helpFilePath, error)) return false;
    tabs_->setCurrentIndex(0);
    showTarget(book_.home);
    bringUp();
    return true;
}

bool HelpViewer::showTopic(const QString &helpFilePath, const QString &windowName, QString *error) {
    if (!load(helpFilePath, error)) return false;
    tabs_->setCurrentIndex(0);
    showTarget(book_.topicOf(windowName));
    bringUp();
    page_->setFocus();
    return true;
}

bool HelpViewer::showSearch(const QString &helpFilePath, const QString &keyword, QString *error) {
    if (!load(helpFilePath, error)) return false;
    tabs_->setCurrentIndex(1);
    search_->setText(keyword);
    fillKeywords();
    // A page already on show from an earlier opening is kept; the home page fills an empty
    // browser.
    if (page_->source().isEmpty()) showTarget(book_.home);
    bringUp();
    search_->setFocus();
    return true;
}

} // namespace nortap

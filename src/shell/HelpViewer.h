#pragma once
// The help viewer: the pages of the help book with a contents list and a keyword index.

#include "shell/core/HelpBook.h"

#include <QWidget>

class QLineEdit;
class QListWidget;
class QTabWidget;
class QTextBrowser;

namespace nortap {

class HelpViewer : public QWidget {
  public:
    explicit HelpViewer(QWidget *owner);

    // Opens the help file at its contents, or at its index with the keyword typed into the search
    // box. False, with the reason, when the help file cannot be used.
    bool showContents(const QString &helpFilePath, QString *error);
    bool showSearch(const QString &helpFilePath, const QString &keyword, QString *error);
    // Opens it at the topic of a window (by its objectName; the contents for one without a topic).
    bool showTopic(const QString &helpFilePath, const QString &windowName, QString *error);

    const HelpBook &book() const { return book_; }
    QTextBrowser *page() const { return page_; }
    QLineEdit *searchBox() const { return search_; }
    QListWidget *keywords() const { return keywords_; }
    QListWidget *topics() const { return topics_; }
    QTabWidget *tabs() const { return tabs_; }
    // Shows a target of the book ("page.html#anchor").
    void showTarget(const QString &target);

  private:
    bool load(const QString &helpFilePath, QString *error);
    void bringUp();
    void fillKeywords();

    HelpBook book_;
    QString loadedFrom_;
    QTabWidget *tabs_;
    QListWidget *topics_;
    QLineEdit *search_;
    QListWidget *keywords_;
    QTextBrowser *page_;
};

} // namespace nortap

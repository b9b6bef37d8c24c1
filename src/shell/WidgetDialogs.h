/*
 * Declares the on-screen implementation of the Dialogs interface, through which the rest of the
 * program asks its questions without naming a widget class. It has no fields, so calls do not
 * depend on one another.
 */
#pragma once
// The dialogs of the running program: modal message boxes, input boxes, file dialogs.

#include "forms/core/Dialogs.h"

#include <QLineEdit>

namespace nortap {

class WidgetDialogs : public Dialogs {
  public:
    void message(const QString &text, const QString &caption = {}, Icon icon = Icon::None) override;
    bool ask(const QString &text, const QString &caption = {}, bool defaultYes = false) override;
    std::optional<QString> input(const QString &prompt, const QString &caption = {},
                                 const QString &initial = {}) override;
    std::optional<QString> password(const QString &prompt, const QString &caption = {}) override;
    // Gives the index of the pressed button, or -1 when the box is closed without one.
    int choose(const QString &text, const QString &caption, const QStringList &buttons) override;
    QString openFile(const QString &caption, const QString &folder, const QString &filter,
                     const QString &proposed = {}) override;
    // chosen may be null; otherwise it receives the index of the filter picked.
    QString saveFile(const QString &caption, const QString &folder, const QStringList &filters, int *chosen,
                     const QString &proposed = {}) override;
    bool print(QPrinter *printer, const QString &caption) override;

  private:
    // Shared by input and password, which differ only in the echo mode and the initial text.
    static std::optional<QString> askText(const QString &prompt, const QString &caption,
                                          const QString &initial, QLineEdit::EchoMode echo);
};

} // namespace nortap

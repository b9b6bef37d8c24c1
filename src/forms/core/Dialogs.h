#pragma once
// Every message box, question, input box and file dialog of the program goes through here,
// so that tests answer them by script and nothing blocks.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QPrinter;

namespace nortap {

enum class Icon { None, Question, Warning, Critical, Information };

struct DialogRecord {
    enum Kind { Message, Question, Input, OpenFile, SaveFile, Choice, Print };
    Kind kind = Message;
    QString text;
    QString caption;
    Icon icon = Icon::None;
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // A plain message with an OK button. An empty caption means the application title.
    virtual void message(const QString &text, const QString &caption = {}, Icon icon = Icon::None) = 0;
    // Yes/No with the question icon; No is the default button unless defaultYes.
    virtual bool ask(const QString &text, const QString &caption = {}, bool defaultYes = false) = 0;
    // An input box; nothing when cancelled.
    virtual std::optional<QString> input(const QString &prompt, const QString &caption = {},
                                         const QString &initial = {}) = 0;
    // An input box whose text is hidden as it is typed; by default a plain input box.
    virtual std::optional<QString> password(const QString &prompt, const QString &caption = {}) {
        return input(prompt, caption);
    }
    // A question answered by one of several buttons (captions with their access keys, the first
    // the default); the index of the one pressed, -1 when the box is closed without an answer.
    virtual int choose(const QString &text, const QString &caption, const QStringList &buttons) {
        (void)text, (void)caption, (void)buttons;
        return -1;
    }
    // The open-file dialog; an empty text when cancelled.
    virtual QString openFile(const QString &caption, const QString &folder, const QString &filter,
                             const QString &proposed = {}) = 0;
    // The save-file dialog over filters such as "DXF (*.dxf)"; *chosen gets the index of the filter
    // the user picked. An empty text when cancelled.
    virtual QString saveFile(const QString &caption, const QString &folder, const QStringList &filters,
                             int *chosen, const QString &proposed = {}) {
        (void)caption, (void)folder, (void)filters, (void)chosen, (void)proposed;
        return {};
    }
    // The print dialog: the user picks the printer (or a PDF file) and the pages' setup, which go
    // into `printer`; false when cancelled.
    virtual bool print(QPrinter *printer, const QString &caption) {
        (void)printer, (void)caption;
        return false;
    }
};

Dialogs &dialogs();
void setDialogs(Dialogs *d); // null restores the default (answers nothing, shows nothing)
QString applicationTitle();  // "Нортап"

// Answers by script, records what was shown. Unscripted questions answer No, inputs cancel.
class ScriptedDialogs : public Dialogs {
  public:
    void message(const QString &text, const QString &caption = {}, Icon icon = Icon::None) override;
    bool ask(const QString &text, const QString &caption = {}, bool defaultYes = false) override;
    std::optional<QString> input(const QString &prompt, const QString &caption = {},
                                 const QString &initial = {}) override;
    int choose(const QString &text, const QString &caption, const QStringList &buttons) override;
    QString openFile(const QString &caption, const QString &folder, const QString &filter,
                     const QString &proposed = {}) override;
    QString saveFile(const QString &caption, const QString &folder, const QStringList &filters, int *chosen,
                     const QString &proposed = {}) override;
    bool print(QPrinter *printer, const QString &caption) override;

    QList<bool> answers;                  // for ask(), in order
    QList<std::optional<QString>> inputs; // for input()
    QStringList files;                    // for openFile() and saveFile()
    QList<int> filters;                   // for saveFile(): the filter picked (the first when none)
    QList<int> choices;                   // for choose(); none left: -1
    // for print(): sets the printer up as the user would and says whether he printed; none: cancelled
    std::function<bool(QPrinter *)> printer;
    QList<DialogRecord> shown;
    QStringList texts() const;
    QString lastText() const { return shown.isEmpty() ? QString() : shown.last().text; }
    void clear() { shown.clear(); }
};

} // namespace nortap

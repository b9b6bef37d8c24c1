#include "Dialogs.h"

namespace nortap {

namespace {
class SilentDialogs : public Dialogs {
  public:
    void message(const QString &, const QString &, Icon) override {}
    // A step behind a question goes ahead here only where its caller passed defaultYes.
    bool ask(const QString &, const QString &, bool defaultYes) override { return defaultYes; }
    std::optional<QString> input(const QString &, const QString &, const QString &) override { return {}; }
    QString openFile(const QString &, const QString &, const QString &, const QString &) override {
        return {};
    }
};
SilentDialogs silent;
Dialogs *installed = nullptr;
} // namespace

Dialogs &dialogs() {
    return installed ? *installed : silent;
}
void setDialogs(Dialogs *d) {
    installed = d;
}
QString applicationTitle() {
    return QStringLiteral("Нортап");
}

void ScriptedDialogs::message(const QString &text, const QString &caption, Icon icon) {
    shown.append({DialogRecord::Message, text, caption.isEmpty() ? applicationTitle() : caption, icon});
}

bool ScriptedDialogs::ask(const QString &text, const QString &caption, bool) {
    shown.append(
        {DialogRecord::Question, text, caption.isEmpty() ? applicationTitle() : caption, Icon::Question});
    // Ignores defaultYes: with no answer left the result is No even where the silent object says
    // Yes.
    return answers.isEmpty() ? false : answers.takeFirst();
}

int ScriptedDialogs::choose(const QString &text, const QString &caption, const QStringList &) {
    shown.append(
        {DialogRecord::Choice, text, caption.isEmpty() ? applicationTitle() : caption, Icon::Question});
    return choices.isEmpty() ? -1 : choices.takeFirst();
}

std::optional<QString> ScriptedDialogs::input(const QString &prompt, const QString &caption,
                                              const QString &) {
    shown.append({DialogRecord::Input, prompt, caption.isEmpty() ? applicationTitle() : caption, Icon::None});
    return inputs.isEmpty() ? std::nullopt : inputs.takeFirst();
}

QString ScriptedDialogs::openFile(const QString &caption, const QString &, const QString &filter,
                                  const QString &) {
    shown.append({DialogRecord::OpenFile, filter, caption, Icon::None});
    return files.isEmpty() ? QString() : files.takeFirst();
}

QString ScriptedDialogs::saveFile(const QString &caption, const QString &, const QStringList &filters,
                                  int *chosen, const QString &) {
    shown.append({DialogRecord::SaveFile, filters.join(QStringLiteral(";;")), caption, Icon::None});
    // The parameter hides the member filters, hence this->. A scripted pick is used up even when
    // the caller offers no filters and gets 0.
    const int f = filters.isEmpty() ? 0 : this->filters.value(0, 0);
    if (!this->filters.isEmpty()) this->filters.removeFirst();
    if (chosen) *chosen = f;
    // openFile draws on the same queue.
    return files.isEmpty() ? QString() : files.takeFirst();
}

bool ScriptedDialogs::print(QPrinter *p, const QString &caption) {
    shown.append({DialogRecord::Print, {}, caption, Icon::None});
    return printer && printer(p);
}

QStringList ScriptedDialogs::texts() const {
    QStringList r;
    for (const auto &d : shown)
        r << d.text;
    return r;
}

} // namespace nortap

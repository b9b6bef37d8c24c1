/*
 * Puts the program's questions and messages on screen with Qt's ready-made dialogs. Each call
 * builds its dialog on the stack, runs it modally over the active window and returns the answer,
 * so nothing is kept between calls. The helpers at the top supply what the dialogs share: the
 * owner window, a caption that falls back to the program's title, the icon, and the file filter in
 * Qt's notation. Text in message and input boxes is set to plain, since it may hold names typed by
 * users.
 */
#include "WidgetDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>

namespace nortap {

namespace {
// Null while no window of the program is active, as with questions asked before the login; the
// dialog then opens without a parent.
QWidget *owner() {
    return QApplication::activeWindow();
}
QString captionOr(const QString &c) {
    return c.isEmpty() ? applicationTitle() : c;
}
// There is no default branch: None, and a value outside the list, end at NoIcon.
QMessageBox::Icon toQt(Icon i) {
    switch (i) {
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::Critical:
        return QMessageBox::Critical;
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}
// "Файлы (*.bmp)|*.bmp|Все файлы(*.*)|*.*" -> "Файлы (*.bmp);;Все файлы(*.*)"
QString qtFilter(const QString &filter) {
    // Labels and patterns alternate, so the loop goes in pairs and drops a last part without a
    // partner. A label with a bracket is taken to show its pattern already; "Файлы|*.bmp" becomes
    // "Файлы (*.bmp)". A filter without a bar gives no pair and is returned unchanged.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString label = parts[i];
        if (!label.contains(QLatin1Char('(')))
            label += QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')');
        out << label;
    }
    return out.isEmpty() ? filter : out.join(QStringLiteral(";;"));
}
} // namespace

void WidgetDialogs::message(const QString &text, const QString &caption, Icon icon) {
    QMessageBox box(toQt(icon), captionOr(caption), text, QMessageBox::Ok, owner());
    box.setTextFormat(Qt::PlainText); // names and error texts are shown as they are, never as markup
    box.exec();
}

bool WidgetDialogs::ask(const QString &text, const QString &caption, bool defaultYes) {
    QMessageBox box(QMessageBox::Question, captionOr(caption), text, QMessageBox::Yes | QMessageBox::No,
                    owner());
    box.setTextFormat(Qt::PlainText);
    // Enter takes this button, so a question answers No unless the caller asks otherwise. Esc also
    // counts as No, the only button with a refusing role.
    box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    // Access keys: Д and Н answer without the mouse, as the toolkit's own boxes do with Y and N.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&Нет"));
    return box.exec() == QMessageBox::Yes;
}

// Returns the position in buttons, whatever order the platform lays them out in: the third gives
// 2. The first is the default for Enter.
int WidgetDialogs::choose(const QString &text, const QString &caption, const QStringList &buttons) {
    QMessageBox box(QMessageBox::Question, captionOr(caption), text, QMessageBox::NoButton, owner());
    box.setTextFormat(Qt::PlainText);
    QList<QAbstractButton *> added;
    for (const QString &b : buttons)
        added << box.addButton(b, added.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::ActionRole);
    if (!added.isEmpty()) box.setDefaultButton(qobject_cast<QPushButton *>(added.first()));
    // Esc and the window's close answer nothing.
    QAbstractButton *none = box.addButton(QMessageBox::Cancel);
    none->hide();
    box.setEscapeButton(none);
    box.exec();
    // The hidden button is not in added, so Esc or closing the window gives -1.
    return int(added.indexOf(box.clickedButton()));
}

std::optional<QString> WidgetDialogs::askText(const QString &prompt, const QString &caption,
                                              const QString &initial, QLineEdit::EchoMode echo) {
    QInputDialog box(owner());
    box.setWindowTitle(captionOr(caption));
    box.setLabelText(prompt);
    box.setTextEchoMode(echo);
    box.setTextValue(initial);
    // A prompt may hold a name the user typed: shown as it is, never as markup.
    for (QLabel *l : box.findChildren<QLabel *>())
        l->setTextFormat(Qt::PlainText);
    // A cancel gives no value, while OK on an empty box gives an empty string; callers rely on the
    // difference.
    if (box.exec() != QDialog::Accepted) return std::nullopt;
    return box.textValue();
}

std::optional<QString> WidgetDialogs::input(const QString &prompt, const QString &caption,
                                            const QString &initial) {
    return askText(prompt, caption, initial, QLineEdit::Normal);
}

std::optional<QString> WidgetDialogs::password(const QString &prompt, const QString &caption) {
    return askText(prompt, caption, QString(), QLineEdit::Password);
}

QString WidgetDialogs::openFile(const QString &caption, const QString &folder, const QString &filter,
                                const QString &proposed) {
    // The proposed name is joined to the folder: /data and plan.bmp open at /data/plan.bmp. A
    // cancel returns an empty path.
    QString start = folder;
    if (!proposed.isEmpty()) start = folder.isEmpty() ? proposed : folder + QLatin1Char('/') + proposed;
    return QFileDialog::getOpenFileName(owner(), caption, start, qtFilter(filter));
}

// The filters must already be in Qt's notation, unlike the one openFile converts.
QString WidgetDialogs::saveFile(const QString &caption, const QString &folder, const QStringList &filters,
                                int *chosen, const QString &proposed) {
    QString start = folder;
    if (!proposed.isEmpty()) start = folder.isEmpty() ? proposed : folder + QLatin1Char('/') + proposed;
    QString picked = filters.value(0);
    const QString path =
        QFileDialog::getSaveFileName(owner(), caption, start, filters.join(QStringLiteral(";;")), &picked);
    // Written even after a cancel. A filter not found in the list gives -1, which is raised to 0,
    // so the index is never negative.
    if (chosen) *chosen = std::max(0, int(filters.indexOf(picked)));
    return path;
}

// The dialog works on the caller's printer directly; false means the user cancelled and nothing
// should be printed.
bool WidgetDialogs::print(QPrinter *printer, const QString &caption) {
    QPrintDialog d(printer, owner());
    d.setWindowTitle(captionOr(caption));
    return d.exec() == QDialog::Accepted;
}

} // namespace nortap

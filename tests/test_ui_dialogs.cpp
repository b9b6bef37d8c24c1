// The message boxes and questions of the running program, answered as a user answers them.
#include "shell/WidgetDialogs.h"
#include "shell/core/Translations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace nortap;

namespace {
// Answers the real modal boxes opened through WidgetDialogs and checks both what they show and
// what they return. A modal call does not come back until its box closes, so each test first
// queues a zero-delay timer and then makes the call. The timer fires inside the box's own event
// loop, finds the active modal widget, notes its contents and presses something that closes it.
// The notes go into locals of the test, such as a Seen, and are compared after the call returns.
// Queued after the call, the timer would come too late and the box would wait for a user.
struct Seen {
    QString caption, text;
    // A box that was never found leaves AutoText here, so the later comparison with PlainText
    // fails.
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
};

// When the next message box shows: notes what it shows and presses the button with that caption
// (Enter when empty; a letter alone: that key, as typed on a Russian keyboard).
void answerNextBox(Seen *seen, const QString &press) {
    // The pointer must stay valid until the timer fires: callers pass a local of their own and
    // then block in the modal call.
    QTimer::singleShot(0, [seen, press] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) return;
        seen->caption = box->windowTitle();
        seen->text = box->text();
        seen->format = box->textFormat();
        seen->icon = box->icon();
        for (QAbstractButton *b : box->buttons())
            seen->buttons << b->text();
        // The order of buttons follows the platform's style, so the captions are sorted to compare
        // alike everywhere.
        seen->buttons.sort();
        if (box->defaultButton()) seen->defaultButton = box->defaultButton()->text();
        if (press.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Return);
            return;
        }
        if (press.size() == 1) {
            // The key code comes from the capital letter and the text from the letter as given:
            // "д" is sent as code U+0414 with the text "д".
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key(press.toUpper().at(0).unicode()), press,
                                Qt::NoModifier);
            // A key that does nothing leaves the default answer, not a box waiting for ever.
            QPointer<QMessageBox> still(box);
            // In both letter rows the default is the opposite of the expected answer, so an
            // ignored key ends in a failed comparison. If the box has been destroyed by then, the
            // QPointer is null and no key is sent.
            QTimer::singleShot(1000, [still] {
                if (still) QTest::keyClick(still, Qt::Key_Return);
            });
            return;
        }
        // Captions are compared with their mnemonic mark, so the caller passes "&Да", not "Да".
        for (QAbstractButton *b : box->buttons())
            if (b->text() == press) b->click();
    });
}
} // namespace

class DialogsTest : public QObject {
    Q_OBJECT

  private slots:
    // The column caption is what goes in, title is what the box must show: an empty caption gives
    // "Нортап", "Login" stays "Login".
    void messages_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "Нет в списке такой фамилии\n      Попробуйте еще раз"
                               << "" << int(Icon::None) << "Нортап";
        QTest::newRow("own caption") << "Пароль неверен, Попробуйте еще раз!"
                                     << "Login" << int(Icon::None) << "Login";
        QTest::newRow("a name that looks like markup")
            << "В сети уже работает пользователь с именем <b>Иванов</b>\nЗайдите в программу с другой "
               "фамилией"
            << "" << int(Icon::Critical) << "Нортап";
        // Read as rich text this would appear as "a < b"; the text and format checks together
        // require it to be shown as written.
        QTest::newRow("an entity") << "a &lt; b"
                                   << "" << int(Icon::Information) << "Нортап";
    }
    void messages() {
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QFETCH(int, icon);
        QFETCH(QString, title);
        WidgetDialogs d;
        Seen seen;
        answerNextBox(&seen, {});
        d.message(text, caption, Icon(icon));
        QCOMPARE(seen.caption, title);
        QCOMPARE(seen.text, text);
        QCOMPARE(seen.format, Qt::PlainText);
        const QMessageBox::Icon expected = Icon(icon) == Icon::Critical      ? QMessageBox::Critical
                                           : Icon(icon) == Icon::Information ? QMessageBox::Information
                                                                             : QMessageBox::NoIcon;
        QCOMPARE(seen.icon, expected);
        QCOMPARE(seen.buttons.size(), 1);
    }

    void questions_data() {
        QTest::addColumn<bool>("defaultYes");
        QTest::addColumn<QString>("press"); // empty: Enter
        QTest::addColumn<bool>("answer");
        QTest::newRow("Enter takes No") << false << "" << false;
        QTest::newRow("Да") << false << "&Да" << true;
        QTest::newRow("Нет") << false << "&Нет" << false;
        QTest::newRow("the key Д") << false << "д" << true;
        QTest::newRow("the key Н") << true << "н" << false;
        QTest::newRow("Enter takes Yes where offered") << true << "" << true;
    }
    void questions() {
        QFETCH(bool, defaultYes);
        QFETCH(QString, press);
        QFETCH(bool, answer);
        WidgetDialogs d;
        Seen seen;
        answerNextBox(&seen, press);
        // The call returns only once the box is answered, so seen is complete for the comparisons
        // that follow.
        QCOMPARE(d.ask(QStringLiteral("Cоздать новую запись ?"), {}, defaultYes), answer);
        QCOMPARE(seen.caption, QStringLiteral("Нортап"));
        QCOMPARE(seen.text, QStringLiteral("Cоздать новую запись ?"));
        QCOMPARE(seen.format, Qt::PlainText);
        QCOMPARE(seen.icon, QMessageBox::Question);
        QCOMPARE(seen.buttons, (QStringList{"&Да", "&Нет"}));
        QCOMPARE(seen.defaultButton, defaultYes ? QStringLiteral("&Да") : QStringLiteral("&Нет"));
    }

    // Input boxes: the prompt as written, typed text returned, Esc gives nothing.
    void inputs() {
        WidgetDialogs d;
        const QString prompt = QStringLiteral("Имя <b>администратора</b>:");
        for (const bool accept : {true, false}) {
            QString shown;
            Qt::TextFormat format = Qt::AutoText;
            // Capturing the loop's locals by reference works because input blocks within the same
            // pass until the box is closed.
            QTimer::singleShot(0, [&] {
                auto *box = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
                if (!box) return;
                // The prompt is looked for by its exact text, tags included; if no label has it,
                // shown stays empty and the comparison after the call fails.
                for (QLabel *l : box->findChildren<QLabel *>())
                    if (l->text() == prompt) {
                        shown = l->text();
                        format = l->textFormat();
                    }
                auto *edit = box->findChild<QLineEdit *>();
                QCOMPARE(edit->text(), QStringLiteral("adm"));
                // End drops the selection, so "in" is appended to "adm" and gives "admin"; without
                // it the typing would replace the text and leave "in".
                QTest::keyClick(edit, Qt::Key_End); // the proposed text starts selected
                QTest::keyClicks(edit, QStringLiteral("in"));
                QTest::keyClick(edit, accept ? Qt::Key_Return : Qt::Key_Escape);
            });
            const auto got = d.input(prompt, {}, QStringLiteral("adm"));
            QCOMPARE(shown, prompt);
            QCOMPARE(format, Qt::PlainText);
            QCOMPARE(got.has_value(), accept);
            if (accept) QCOMPARE(*got, QStringLiteral("admin"));
        }
    }

    // The toolkit's own file chooser speaks Russian once the program's translations are loaded.
    void fileChooserInRussian() {
        QVERIFY(installToolkitTranslations(*qApp));
        WidgetDialogs d;
        QStringList buttons, labels;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!box) return;
            // The button box and the labels exist as child widgets only when Qt draws the file
            // dialog itself; a native one would offer nothing to read here.
            for (QAbstractButton *b : box->findChild<QDialogButtonBox *>()->buttons())
                buttons << b->text();
            for (QLabel *l : box->findChildren<QLabel *>())
                if (!l->text().isEmpty()) labels << l->text();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        // Esc cancels the chooser, and a cancelled choice comes back as an empty string.
        QCOMPARE(d.openFile(QStringLiteral("Кроки"), QDir::tempPath(), QStringLiteral("Рисунки|*.bmp")),
                 QString());
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"&Открыть", "Отмена"}));
        // The labels are tested for presence only, since the dialog may hold others besides these
        // three.
        for (const char *russian : {"Перейти к:", "&Имя файла:", "Типы файлов:"})
            QVERIFY2(labels.contains(QString::fromUtf8(russian)), qPrintable(labels.join(", ")));
    }
};

QTEST_MAIN(DialogsTest)
#include "test_ui_dialogs.moc"

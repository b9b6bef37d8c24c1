// On a workstation in the C or an English locale, the file chooser speaks the program's language:
// its dates, sizes and file types are Russian, and the programs started from it still get the
// workstation's own locale.
#include "shell/core/Translations.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QtTest>

using namespace nortap;

class LocaleTest : public QObject {
    Q_OBJECT

    // What the dialog's own model shows of a file, once it has read the folder.
    static QString shown(QFileSystemModel *model, const QString &path, int column) {
        QDeadlineTimer deadline(10000);
        QString text;
        while ((text = model->data(model->index(path, column)).toString()).isEmpty() &&
               !deadline.hasExpired())
            QTest::qWait(20);
        return text;
    }

  private slots:
    void fileDialogInRussian() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Кроки.bmp"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3000, 'x'));
        f.flush();
        const QDateTime when(QDate(2027, 1, 3), QTime(9, 5));
        QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
        f.close();

        QFileDialog dialog(nullptr, QStringLiteral("Файл"), dir.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.show();
        auto *model = dialog.findChild<QFileSystemModel *>();
        QVERIFY(model);
        QCOMPARE(shown(model, path, 3), QStringLiteral("03.01.2027 09:05"));
        QVERIFY(shown(model, path, 1).startsWith(QStringLiteral("2,93 "))); // the unit is the toolkit's own
        const QString type = shown(model, path, 2);
        QVERIFY2(type.contains(QStringLiteral("изображение"), Qt::CaseInsensitive), qPrintable(type));
        QCOMPARE(QLocale().name(), QStringLiteral("ru_RU"));
        // What the workstation said stays for the programs started from this one.
        QCOMPARE(qgetenv("LANG"), QByteArray("C"));
        QVERIFY(!qEnvironmentVariableIsSet("LC_ALL"));
    }
};

int main(int argc, char **argv) {
    // The workstation of the test: the plain C locale.
    qputenv("LANG", "C");
    for (const char *v : {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LC_MESSAGES", "LANGUAGE"})
        qunsetenv(v);
    useRussianLocale();
    QApplication app(argc, argv);
    installToolkitTranslations(app);
    LocaleTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_ui_locale.moc"

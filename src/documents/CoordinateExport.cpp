/*
 * Asks for a file and format, has ExportPoints write the points of the given view there, and
 * reports the outcome. The user's clearance is settled before the writing starts and passed along,
 * so masking is left to ExportPoints. A progress window stays up meanwhile, and its Cancel button
 * reaches the writer through the callback's result.
 */
#include "CoordinateExport.h"

#include "data/Secrecy.h"
#include "documents/core/CoordinateExport.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Session.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>

namespace nortap::documents {

namespace {

struct Choice {
    const char *filter;
    const char *suffix;
    ExportFormat format;
};

const Choice Choices[] = {
    {"CSV, Windows-1251, через \";\" (*.csv)", "csv", ExportFormat::Csv1251},
    {"CSV, UTF-8, через \",\" (*.csv)", "csv", ExportFormat::CsvUtf8},
    {"DXF, AutoCAD R12 (*.dxf)", "dxf", ExportFormat::Dxf},
};

const QString Caption = QStringLiteral("Импорт координат в файл");

} // namespace

void ExportCoordinates(const data::RecordSource &view) {
    data::Database *db = data::Database::current();
    if (!db) return;
    QStringList filters;
    for (const Choice &c : Choices)
        filters << QString::fromUtf8(c.filter);
    int chosen = 0;
    QString path = dialogs().saveFile(Caption, QDir::homePath(), filters, &chosen,
                                      QStringLiteral("Координаты.") + QLatin1String(Choices[0].suffix));
    if (path.isEmpty()) return;
    // The dialog's answer indexes Choices, so it is held within 0 to 2.
    chosen = std::clamp(chosen, 0, int(std::size(Choices)) - 1);
    const Choice &c = Choices[chosen];
    // Only a name without a suffix gets one: "points" with the third filter becomes "points.dxf",
    // while "points.txt" is kept. The format follows the filter, not the name.
    if (QFileInfo(path).suffix().isEmpty()) path += QLatin1Char('.') + QLatin1String(c.suffix);

    QString clearance;
    try {
        clearance = data::CurrentClearance(*db, session().userCode());
    } catch (const data::DbError &) {
        clearance = data::NormaliseClearance({});
    }

    QProgressDialog progress(QStringLiteral("Запись координат в файл ..."), QStringLiteral("Отмена"), 0, 0,
                             QApplication::activeWindow());
    progress.setObjectName(QStringLiteral("ProgressExport"));
    progress.setWindowTitle(Caption);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    // With these left on, the window would reset and close itself once the count reached the
    // total, even before ExportPoints returns.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    const ExportResult r = ExportPoints(
        view, clearance, c.format, path,
        [&](qint64 done, qint64 total) {
            // The dialog counts in int, so larger numbers are capped.
            progress.setMaximum(int(std::min<qint64>(total, INT_MAX)));
            progress.setValue(int(std::min<qint64>(done, INT_MAX)));
            QApplication::processEvents();
            return !progress.wasCanceled();
        },
        db);
    progress.close();

    if (r.cancelled) {
        dialogs().message(QStringLiteral("Запись прервана, файл не записан."), Caption);
        return;
    }
    if (!r.error.isEmpty()) {
        dialogs().message(
            QStringLiteral("Файл '%1' не записан: %2").arg(QDir::toNativeSeparators(path), r.error), Caption,
            Icon::Critical);
        return;
    }
    QString text = QStringLiteral("Записано точек: %1.").arg(r.written);
    // A masked point is left out of a DXF but still written to CSV, without coordinates. With 10
    // written and 3 masked, the CSV text means 3 of those 10, the DXF text 3 more besides them.
    if (c.format == ExportFormat::Dxf) {
        if (r.masked) text += QStringLiteral("\nНе записано (нет допуска к координатам): %1.").arg(r.masked);
        if (r.unplaced) text += QStringLiteral("\nНе записано (нет координат): %1.").arg(r.unplaced);
    } else if (r.masked) {
        text += QStringLiteral("\nИз них без координат (нет допуска): %1.").arg(r.masked);
    }
    dialogs().message(text, Caption, Icon::Information);
}

} // namespace nortap::documents

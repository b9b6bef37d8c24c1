/*
 * Asks for a file name and format, then writes the points of a view to that file and reports how
 * many were written, masked or left without a place. The format is settled first, from the chosen
 * filter and the typed extension together, and only then are the user's clearance read and
 * ExportPoints started. A progress window passes the user's cancellation back to the export
 * through the callback.
 */
#include "CoordinateExport.h"

#include "data/Log.h"
#include "data/SilentSteps.h"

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

// The position in this table is the filter's index in the save dialog and the value of chosen, so
// filters must be built in the same order. Entry 0 also gives the extension of the first proposed
// name.
const Choice Choices[] = {
    {"CSV, Windows-1251, через \";\" (*.csv)", "csv", ExportFormat::Csv1251},
    {"CSV, UTF-8, через \",\" (*.csv)", "csv", ExportFormat::CsvUtf8},
    {"DXF, AutoCAD R12 (*.dxf)", "dxf", ExportFormat::Dxf},
    {"GeoPackage (*.gpkg)", "gpkg", ExportFormat::GeoPackage},
    {"ESRI Shapefile (*.shp)", "shp", ExportFormat::Shapefile},
    {"GeoJSON, WGS 84 (*.geojson)", "geojson", ExportFormat::GeoJson},
    {"KML, WGS 84 (*.kml)", "kml", ExportFormat::Kml},
};

const QString Caption = QStringLiteral("Импорт координат в файл");

// The choice the name's extension names when it is not the filter's (-1: none, or the filter's).
int choiceOfName(const QString &path, int chosen) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Comparing with the chosen entry first keeps the two CSV kinds apart: "a.csv" under the UTF-8
    // filter stays UTF-8, though the search below would stop at the Windows-1251 entry.
    if (suffix == QLatin1String(Choices[chosen].suffix)) return -1;
    for (int i = 0; i < int(std::size(Choices)); ++i)
        if (suffix == QLatin1String(Choices[i].suffix)) return i;
    return -1;
}

QString formatName(int choice) {
    return QString::fromLatin1(Choices[choice].suffix).toUpper();
}

} // namespace

void ExportCoordinates(const data::RecordSource &view) {
    data::Database *db = data::Database::current();
    if (!db) return;
    QStringList filters;
    for (const Choice &c : Choices)
        filters << QString::fromUtf8(c.filter);
    int chosen = 0;
    QString path;
    QString proposed = QStringLiteral("Координаты.") + QLatin1String(Choices[0].suffix);
    for (;;) {
        path = dialogs().saveFile(Caption, QDir::homePath(), filters, &chosen, proposed);
        if (path.isEmpty()) return;
        chosen = std::clamp(chosen, 0, int(std::size(Choices)) - 1);
        // A name without an extension takes the filter's, so "kuz" under the DXF filter becomes
        // "kuz.dxf" and needs no question.
        if (QFileInfo(path).suffix().isEmpty()) {
            path += QLatin1Char('.') + QLatin1String(Choices[chosen].suffix);
            break;
        }
        // The name the user typed says what the file is; a filter left as it was must not make
        // "kuz.dxf" a CSV file.
        const int named = choiceOfName(path, chosen);
        // This also lets unknown extensions through: "kuz.txt" keeps its name and is written in
        // the filter's format.
        if (named < 0) break;
        if (dialogs().ask(QStringLiteral("Имя файла '%1' указывает формат %2, а в списке типов выбран %3.\n"
                                         "Записать файл в формате %2?")
                              .arg(QFileInfo(path).fileName(), formatName(named), formatName(chosen)),
                          Caption, true)) {
            chosen = named;
            break;
        }
        // After a refusal the dialog opens again with the typed name and the filter still chosen,
        // so either can be corrected.
        proposed = path;
    }
    const Choice &c = Choices[chosen];

    QString clearance;
    try {
        clearance = data::CurrentClearance(*db, session().userCode());
    } catch (const data::DbError &e) {
        // An unreadable clearance does not stop the export; it goes on with the value
        // NormaliseClearance gives for an empty one.
        NORTAP_PASSED_OVER(::nortap::log::documents, Clearance, e);
        clearance = data::NormaliseClearance({});
    }

    QProgressDialog progress(QStringLiteral("Запись координат в файл ..."), QStringLiteral("Отмена"), 0, 0,
                             QApplication::activeWindow());
    progress.setObjectName(QStringLiteral("ProgressExport"));
    progress.setWindowTitle(Caption);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    // With both switched off, reaching the maximum neither hides nor resets the window, which
    // stays up until close() below.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    const ExportResult r = ExportPoints(
        view, clearance, c.format, path,
        [&](qint64 done, qint64 total) {
            // The dialog counts in int, so larger totals are capped at INT_MAX instead of wrapping
            // to a negative number.
            progress.setMaximum(int(std::min<qint64>(total, INT_MAX)));
            progress.setValue(int(std::min<qint64>(done, INT_MAX)));
            // Lets a click on the cancel button arrive before wasCanceled() is read; false then
            // tells the export to stop.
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
    // The counts mean different things by format. With 120 written and 5 masked, a DXF file lacks
    // those 5 points, while in the other formats they are among the 120, only without coordinates.
    if (c.format == ExportFormat::Dxf) {
        if (r.masked) text += QStringLiteral("\nНе записано (нет допуска к координатам): %1.").arg(r.masked);
        if (r.unplaced) text += QStringLiteral("\nНе записано (нет координат): %1.").arg(r.unplaced);
    } else {
        if (r.masked) text += QStringLiteral("\nИз них без координат (нет допуска): %1.").arg(r.masked);
        if (r.unplaced)
            text += QStringLiteral("\nИз них без места на карте (нет координат или определения системы): %1.")
                        .arg(r.unplaced);
    }
    dialogs().message(text, Caption, Icon::Information);
}

} // namespace nortap::documents

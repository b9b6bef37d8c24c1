#pragma once
// What every writer of a list of points to a file shares: its record source, its result and the
// progress it reports.

#include "data/RecordSource.h"

#include <QString>
#include <functional>

namespace nortap::documents {

struct ExportResult {
    qint64 written = 0;  // points in the file (CSV: masked ones included)
    qint64 masked = 0;   // CSV: written without coordinates; DXF: left out
    qint64 unplaced = 0; // DXF: no X or Y to draw it at, left out; GIS formats: written without geometry
    bool cancelled = false;
    QString error; // why nothing was written; empty on success and on cancel
    bool ok() const { return !cancelled && error.isEmpty(); }
};

// Called now and then with the points done and their number; false stops the export.
using ExportProgress = std::function<bool(qint64 done, qint64 total)>;

// The export's record source: the points of `view` (its filter and order) with the names of their
// sign type, mark type and settlement.
data::RecordSource ExportSource(const data::RecordSource &view);

} // namespace nortap::documents

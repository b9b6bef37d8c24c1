#pragma once
// "Импорт координат в файл": the points of a list of the navigator out to a file the user names.

#include "data/RecordSource.h"

namespace nortap::documents {

// Asks for the file (the format and code page by the dialog's filter), writes it with a progress
// dialog that can stop it, and says how many points went in and how many without coordinates.
void ExportCoordinates(const data::RecordSource &view);

} // namespace nortap::documents

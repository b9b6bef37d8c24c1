#pragma once
// Demonstration data: a few rows in every directory, some users, any number of generated points
// and the sketch pictures they name, so that every window has something to show.

#include "Database.h"
#include "NewDatabaseResult.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace nortap::data::demo {

// Needs the tables and the required rows. Writes the pictures into `folder` (made when missing), or
// into `writeTo` when given (a folder that becomes `folder` later), and points the settings row at
// `folder`. The same `n` gives the same data on every engine.
NewDatabaseResult fill(Database &db, qint64 n, const QString &folder,
                       const std::function<void(qint64, qint64)> &progress = {}, const QString &writeTo = {});

// A 24-bit uncompressed bitmap; `rgb` holds width*height pixels, top row first.
bool writeBmp(const QString &path, int width, int height, const std::vector<std::uint8_t> &rgb);

} // namespace nortap::data::demo

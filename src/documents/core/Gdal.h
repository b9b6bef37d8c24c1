// What every use of GDAL/OGR here shares: the drivers registered once, with nothing fetched from the
// network (the grids are the machine's), and its messages kept for the result instead of the terminal.
#pragma once

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <mutex>

namespace nortap::documents {

inline void initGdal() {
    static std::once_flag once;
    std::call_once(once, [] {
        CPLSetConfigOption("PROJ_NETWORK", "OFF");
        GDALAllRegister();
    });
}

struct QuietErrors {
    QuietErrors() {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        CPLErrorReset();
    }
    ~QuietErrors() { CPLPopErrorHandler(); }
    QuietErrors(const QuietErrors &) = delete;
    QuietErrors &operator=(const QuietErrors &) = delete;
};

} // namespace nortap::documents

#pragma once
// Positions and sizes are kept in twips (1/1440 inch) and shown in pixels of the screen's logical
// resolution.

#include <QtGlobal>
#include <cmath>

namespace nortap {

constexpr int TwipsPerInch = 1440;

inline int twipsToPixels(double twips, double dpi) {
    return int(std::lround(twips * dpi / TwipsPerInch));
}
inline int pixelsToTwips(double pixels, double dpi) {
    return int(std::lround(pixels * TwipsPerInch / dpi));
}

} // namespace nortap

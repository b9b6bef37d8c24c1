#pragma once
// One step of the screen lock's bouncing pictures, in twips.

namespace nortap {

struct BouncingPicture {
    int left = 0, top = 0, width = 0, height = 0;
    int stepX = 100, stepY = 100;
};

struct Area {
    int left = 0, top = 0, width = 0, height = 0;
};

// Moves the picture by its steps, then turns a step that led out of the area. The tests run in
// this order so that, for a picture larger than the area, the right and bottom edges win.
inline void bounce(BouncingPicture &p, const Area &a) {
    p.left += p.stepX;
    p.top += p.stepY;
    if (p.left < a.left) p.stepX = 100;
    if (p.left + p.width > a.left + a.width) p.stepX = -100;
    if (p.top < a.top) p.stepY = 100;
    if (p.top + p.height > a.top + a.height) p.stepY = -100;
}

} // namespace nortap

#pragma once
// The program's pictures, drawn rather than shipped as files.

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace nortap::art {

// A triangulation sign over a survey point: the program icon.
QPixmap programIcon(int size);
QIcon programIconSet();
// A fragment of a survey plan with contour lines and points.
QPixmap surveyPlan(const QSize &size);
// A theodolite on its tripod.
QPixmap theodolite(const QSize &size);
// The small pictures of the main window's image list: "Krit_coob", "Face", "lt".
QPixmap statusPicture(const QString &key);

} // namespace nortap::art

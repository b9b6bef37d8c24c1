#pragma once
// Texts the point windows put into the main window's message bar.

#include <QString>

namespace nortap {

// "Ошибка N 3021 в процедуре 'cmdAdd_Click' 'frmНортап'."
inline QString ErrorStatus(int number, const QString &procedure, const QString &window) {
    return QStringLiteral("Ошибка N ") + QString::number(number) + QStringLiteral(" в процедуре '") +
           procedure + QStringLiteral("' '") + window + QStringLiteral("'.");
}

} // namespace nortap

#pragma once
// The secrecy mask on a window's coordinate boxes: one "*" per character while the logged-in
// user's clearance does not cover the record's class; the bound value itself is unchanged.

#include "data/Database.h"

#include <QLineEdit>
#include <QList>
#include <QVariant>

namespace nortap::forms {

// What a masked box shows where no value arrived (on a server that keeps the value back).
extern const QString MaskShownEmpty;
void setMasked(QLineEdit *box, bool masked);
bool isMasked(const QLineEdit *box);
// Masks the boxes unless CurrentClearance covers `cls`, clears the mask otherwise.
void ApplySecrecyMask(data::Database &db, const QList<QLineEdit *> &boxes, const QVariant &cls);

} // namespace nortap::forms

#pragma once
// The secrecy mask on a window's coordinate boxes: one "*" per character while the logged-in
// user's clearance does not cover the record's class; the bound value itself is unchanged.

#include "data/Database.h"

#include <QLineEdit>
#include <QList>
#include <QVariant>

namespace nortap::points {

void setMasked(QLineEdit *box, bool masked);
bool isMasked(const QLineEdit *box);
// Clears the mask on the boxes, then puts it on all of them unless CurrentClearance covers `cls`.
void ApplySecrecyMask(data::Database &db, const QList<QLineEdit *> &boxes, const QVariant &cls);

} // namespace nortap::points

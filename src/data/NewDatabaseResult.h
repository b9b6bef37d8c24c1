#pragma once
// What making a register produced: shared by the making and the demonstration data it may load.

#include <QString>
#include <QtGlobal>

namespace nortap::data {

struct NewDatabaseResult {
    qint64 points = 0;
    QString picturesFolder;  // absolute; empty without demonstration data
    QString picturesSetting; // the value stored in Кроки of Настройка
};

} // namespace nortap::data

#pragma once
// The survey reports directory frmОтчет (table Отчет), with the issuing organisation.

#include "forms/RecordWindow.h"

namespace nortap::directories {

class frmОтчет : public forms::RecordWindowBase {
  public:
    explicit frmОтчет(QWidget *parentWindow, QWidget *qtParent = nullptr);

    QPushButton *cmdОрганизация = nullptr;

    void cmdОрганизация_Click();
};

} // namespace nortap::directories

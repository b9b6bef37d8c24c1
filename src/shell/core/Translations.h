#pragma once
// The program's language: its own texts are Russian, and so are the toolkit's (file chooser,
// standard buttons, context menus), its dates, numbers and sizes, whatever the workstation's locale.

#include <QByteArray>
#include <functional>

class QCoreApplication;

namespace nortap {

// Loads Qt's Russian catalogue from the toolkit's translations folder into app. Without the
// catalogue installed the toolkit stays in English and nothing else changes; false then.
bool installToolkitTranslations(QCoreApplication &app);

// Whether the locale variables (read through env) already make Qt's system locale a Russian one
// for dates, numbers and messages: LC_ALL, or else LC_TIME, LC_NUMERIC and LC_MESSAGES, each
// falling back to LANG.
bool environmentIsRussian(const std::function<QByteArray(const char *)> &env);

// Makes Russian the toolkit's system and default locale. To be called before the application
// object: Qt reads the system locale once, and the file dialog's dates and sizes follow that one,
// not the default. A workstation already in a Russian locale keeps its own. The environment is
// left as it was, for the programs this one starts, and so is the C library's locale.
void useRussianLocale();

} // namespace nortap

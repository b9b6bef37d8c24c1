#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace nortap {

bool installToolkitTranslations(QCoreApplication &app) {
    // The program speaks Russian whatever the workstation's locale, so the catalogue is chosen by
    // name rather than by the system's language list.
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

} // namespace nortap

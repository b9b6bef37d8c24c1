#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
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

namespace {
bool russian(const QByteArray &name) {
    return name == "ru" || name.startsWith("ru_") || name.startsWith("ru.") || name.startsWith("ru@");
}
} // namespace

bool environmentIsRussian(const std::function<QByteArray(const char *)> &env) {
    const QByteArray all = env("LC_ALL");
    if (!all.isEmpty()) return russian(all);
    const QByteArray lang = env("LANG");
    for (const char *category : {"LC_TIME", "LC_NUMERIC", "LC_MESSAGES"}) {
        const QByteArray v = env(category);
        if (!russian(v.isEmpty() ? lang : v)) return false;
    }
    return true;
}

void useRussianLocale() {
    if (!environmentIsRussian([](const char *name) { return qgetenv(name); })) {
        // Qt takes the system locale from these variables alone (its own locale data, not the C
        // library's), at the first question, and keeps it.
        const bool had = qEnvironmentVariableIsSet("LC_ALL");
        const QByteArray old = qgetenv("LC_ALL");
        qputenv("LC_ALL", "ru_RU.UTF-8");
        (void)QLocale::system();
        if (had)
            qputenv("LC_ALL", old);
        else
            qunsetenv("LC_ALL");
    }
    QLocale::setDefault(QLocale::system());
}

} // namespace nortap

#include "Arguments.h"

namespace nortap::admin {

OptionSpec databaseOption() {
    return {
        QStringLiteral("database"), QStringLiteral("ФАЙЛ|АДРЕС"),
        QStringLiteral("база данных: файл SQLite или адрес postgresql://[пользователь@]сервер[:порт]/база "
                       "(иначе NORTAP_DATABASE, иначе Main.mdb в текущей папке)"),
        QStringLiteral("После --database нужен путь или адрес базы данных.")};
}

QList<OptionSpec> helpOptions() {
    return {{QStringLiteral("help"), {}, QStringLiteral("эта справка")},
            {QStringLiteral("h"), {}, {}, {}, true}};
}

QString commandHelp(const CommandSyntax &syntax) {
    return QStringLiteral("Использование: nortap-admin %1\n").arg(QString::fromUtf8(syntax.line)) +
           CommandLine(syntax.options).optionsHelp();
}

} // namespace nortap::admin

/*
 * Wraps Qt's parser so that both reading and the help text come from one table of option specs.
 * The constructor registers the specs, and parse() has to run before isSet(), value(),
 * positional() and given(), which answer from the parser's state. When Qt refuses a line, reason()
 * walks the same arguments again to word the refusal in Russian. Repeated options are Qt's to
 * accept, so parse() checks for them itself. optionsHelp() needs only the table.
 */
#include "CommandLine.h"

#include <algorithm>

namespace nortap {

namespace {
// The option's name as typed: the dashes taken off, the inline value cut.
QString nameOf(const QString &arg) {
    // Both "--database=x" and "-database=x" come out as "database", the form the specs and Qt's
    // unknown names use.
    const QString bare = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    return bare.section(QLatin1Char('='), 0, 0);
}
} // namespace

CommandLine::CommandLine(QList<OptionSpec> options) : specs_(std::move(options)) {
    // One dash or two mean the same: the toolkit's own options come with one (-platform xcb).
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionSpec &s : specs_) {
        // An empty value name is what tells Qt that the option takes no value.
        QCommandLineOption o(s.name, s.help, s.value);
        if (s.hidden) o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser_.addOption(o);
    }
}

bool CommandLine::parse(const QStringList &args) {
    error_.clear();
    // Qt skips the first argument as the program's name, so one is put in front; without it the
    // first real argument would be lost.
    if (!parser_.parse(QStringList{QStringLiteral("nortap")} + args)) {
        error_ = reason(args);
        return false;
    }
    for (const OptionSpec &s : specs_) {
        // Options without a value may repeat, since a second one changes nothing.
        if (!s.hidden && !s.value.isEmpty() && parser_.values(s.name).size() > 1) {
            error_ = QStringLiteral("Параметр --%1 указан больше одного раза: нужен один.").arg(s.name);
            return false;
        }
    }
    return true;
}

QString CommandLine::reason(const QStringList &args) const {
    const QStringList unknown = parser_.unknownOptionNames();
    // What follows a bare "--" is positional even with a dash in front, so the walk ends there.
    const auto end = std::find(args.begin(), args.end(), QStringLiteral("--"));
    for (auto it = args.begin(); it != end; ++it) {
        const QString &a = *it;
        if (!a.startsWith(QLatin1Char('-')) || a.size() < 2) continue;
        const QString name = nameOf(a);
        if (unknown.contains(name))
            return QStringLiteral("Неизвестный параметр: %1").arg(a.section(QLatin1Char('='), 0, 0));
        const auto spec =
            std::find_if(specs_.begin(), specs_.end(), [&](const OptionSpec &s) { return s.name == name; });
        if (spec == specs_.end()) continue;
        const bool inlineValue = a.contains(QLatin1Char('='));
        if (spec->value.isEmpty() && inlineValue)
            return QStringLiteral("Параметр --%1 не принимает значения.").arg(name);
        // An option written without "=" takes the next argument whatever it looks like, so its
        // value is missing only when it stands last. The test is against args.end(), not end: in
        // "--database --" the dashes are the value.
        if (!spec->value.isEmpty() && !inlineValue && it + 1 == args.end())
            return spec->missing.isEmpty()
                       ? QStringLiteral("После --%1 нужно значение: %2.").arg(name, spec->value)
                       : spec->missing;
    }
    return QStringLiteral("Неверная командная строка: %1").arg(parser_.errorText());
}

bool CommandLine::isSet(const QString &name) const {
    return parser_.isSet(name);
}

QString CommandLine::value(const QString &name) const {
    return parser_.value(name);
}

QStringList CommandLine::positional() const {
    return parser_.positionalArguments();
}

QStringList CommandLine::given(const QString &name) const {
    if (!parser_.isSet(name)) return {};
    return {QStringLiteral("--") + name, parser_.value(name)};
}

QString CommandLine::optionsHelp() const {
    QStringList left;
    qsizetype width = 0;
    for (const OptionSpec &s : specs_) {
        // Hidden options get an entry too, which keeps left[i] in step with specs_[i]; they only
        // stay out of the width. With "--database ФАЙЛ" (15 characters) as the widest, entries are
        // padded to 17.
        left << (s.value.isEmpty() ? QStringLiteral("--%1").arg(s.name)
                                   : QStringLiteral("--%1 %2").arg(s.name, s.value));
        if (!s.hidden) width = std::max(width, left.last().size());
    }
    QString text;
    for (int i = 0; i < specs_.size(); ++i) {
        if (specs_[i].hidden) continue;
        text += QStringLiteral("  ") + left[i].leftJustified(width + 2) + specs_[i].help + QLatin1Char('\n');
    }
    return text;
}

} // namespace nortap

#pragma once
// The command lines of both programs, read by Qt's own parser from a table of options, with the
// reasons of a refusal in the programs' language. Needs no application object: nortap reads its
// line before the display is touched.

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

namespace nortap {

struct OptionSpec {
    OptionSpec(QString name, QString value, QString help, QString missing = {}, bool hidden = false)
        : name(std::move(name)), value(std::move(value)), help(std::move(help)), missing(std::move(missing)),
          hidden(hidden) {}
    QString name;    // without the dashes: "database"
    QString value;   // the value's name in the help ("ФАЙЛ"); empty for an option without one
    QString help;    // one line of the help
    QString missing; // the reason when the value is missing; empty for a general one
    // Not in the help and not checked for repeats: the toolkit's own options, which the toolkit
    // takes later.
    bool hidden;
};

class CommandLine {
  public:
    explicit CommandLine(QList<OptionSpec> options);

    // The arguments without the program name. False with a reason for an unknown option, a missing
    // or unexpected value, or an option with a value given twice (which of them was meant cannot be
    // told). What was read up to the fault stays asked for: --help wins over a wrong option.
    bool parse(const QStringList &args);
    const QString &error() const { return error_; }

    bool isSet(const QString &name) const;
    QString value(const QString &name) const;
    QStringList positional() const;
    // The option as it would be typed, {"--database", value}, or nothing when it was not given.
    QStringList given(const QString &name) const;
    // One line per option that is not hidden: "  --database ФАЙЛ  описание".
    QString optionsHelp() const;

  private:
    QString reason(const QStringList &args) const;

    QList<OptionSpec> specs_;
    QCommandLineParser parser_;
    QString error_;
};

} // namespace nortap

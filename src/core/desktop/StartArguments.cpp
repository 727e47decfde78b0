/*
 * Turns the raw argument list into one Parsed value and supplies the two texts that the Help and
 * Version actions print. Parse hands the list to QCommandLineParser, then decides in a fixed
 * order: a parse error first, then help, version, the number of files and the file's path. Nothing
 * is printed and the process is not ended here; the caller acts on the returned action.
 */
#include "core/desktop/StartArguments.h"

#include "BuildVersion.h"

#include <QCommandLineParser>
#include <QDir>

namespace StartArguments {

Parsed Parse(const QStringList &arguments, const QString &currentFolder)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    // The windowing toolkit's own options, which it takes from the line itself once it starts
    // (a session manager restores the program with -session ID, for one).
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                             "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style", "stylesheet"}) {
        // The value name makes the parser consume the next argument: without it, the ID in
        // "-session ID" would count as a positional argument and be taken for the file.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    // These are switches without a value; declared with one, "-sync a.kvn" would swallow the file
    // name.
    for (const char *name : {"reverse", "nograb", "dograb", "sync", "widgetcount"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    parser.addPositionalArgument(QStringLiteral("file"), QString());

    Parsed parsed;
    auto refuse = [&parsed](const QString &error) {
        parsed.action = Parsed::Refused;
        parsed.error = error + QStringLiteral(" (see tessaveldrimoor --help)");
        return parsed;
    };
    // parse() only reports failure, where process() would print a message and exit by itself.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        // No unknown name means another error, such as an option lacking its value, which
        // errorText() describes.
        if (unknown.isEmpty())
            return refuse(parser.errorText());
        // Named as it was typed: one dash or two, without a value after "=".
        QString typed = unknown.first();
        for (const QString &argument : arguments.mid(1)) {
            const QString name = argument.section(QLatin1Char('='), 0, 0);
            // The parser reports names without dashes: for "--foo=3" it gives "foo", the text
            // before "=" is "--foo", and dropping two characters matches, so "--foo" is shown.
            if (name.startsWith(QLatin1Char('-')) && QStringView(name).mid(name.startsWith(QLatin1String("--")) ? 2 : 1) == typed) {
                typed = name;
                break;
            }
        }
        return refuse(QStringLiteral("unknown option %1").arg(typed));
    }
    if (parser.isSet(help)) {
        parsed.action = Parsed::Help;
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.action = Parsed::Version;
        return parsed;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return refuse(QStringLiteral("one archive at a time"));
    if (files.size() == 1) {
        if (files.first().isEmpty())
            return refuse(QStringLiteral("an empty file name"));
        // With "/home/u" as current folder, "x/../a.kvn" becomes "/home/u/a.kvn". HandOverMessage
        // refuses paths with ".." parts, so the cleaning matters for a hand-over.
        parsed.file = QDir::cleanPath(QDir(currentFolder).absoluteFilePath(files.first()));
    }
    return parsed;
}

QString HelpText()
{
    return QStringLiteral(
        "Usage: tessaveldrimoor [--help] [--version] [FILE.kvn]\n"
        "\n"
        "Keeps private notes in password-protected archives (*.kvn) in one working folder.\n"
        "\n"
        "FILE.kvn        open this archive: its folder becomes the working folder and its\n"
        "                password is asked. When the program already runs for this user,\n"
        "                the file goes to that window, which comes to the front.\n"
        "-h, --help      print this text and end\n"
        "-v, --version   print the version and end\n"
        "\n"
        "kvn, the command-line companion, reads and writes archives without a window\n"
        "(see kvn --help).\n");
}

QString VersionText()
{
    return QStringLiteral("Tessaveldrimoor " TESSA_VERSION_STRING "\n");
}

} // namespace StartArguments

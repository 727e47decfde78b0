#pragma once
#include <QString>
#include <QStringList>

// The program's command line: tessaveldrimoor [--help] [--version] [FILE.kvn]. Read before
// any window exists, so that --help and --version answer on a machine without a display.
namespace StartArguments {

struct Parsed
{
    enum Action {
        Run,     // start (or hand `file` to the copy already running)
        Help,    // print HelpText() and end
        Version, // print VersionText() and end
        Refused, // print `error` on standard error and end with kUsageExit
    };
    Action action = Run;
    QString file;  // absolute and cleaned, empty when none was named
    QString error; // for Refused
};

// The exit code of a command line that is refused.
inline constexpr int kUsageExit = 2;

// arguments as the program gets them (the program's own name first); a relative file is
// taken from `currentFolder`. The options the windowing toolkit reads itself (-platform,
// -style, -session ...) are let through for it, unlisted in the help.
Parsed Parse(const QStringList &arguments, const QString &currentFolder);

QString HelpText();
QString VersionText();

} // namespace StartArguments

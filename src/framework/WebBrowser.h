#pragma once
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The user's web browser when the desktop cannot open an address itself: its command
// line from the platform's associations, cut where the address goes, and started.
namespace WebBrowser {

// The placeholders that stand for the address in the platform's command lines.
QStringList Placeholders();

// The command line up to the placeholder: the quoted placeholder is cut at its opening
// quote, a bare one where it stands; without one the whole line stays.
QString CutAtPlaceholder(const QString &commandLine, const QStringList &placeholders);

// The default web browser's command line: on Linux and other XDG desktops the Exec line
// of the default handler of text/html (or of http addresses) named in the mimeapps.list
// files of the environment's XDG folders; on Windows the open command of the class of
// web page files. Empty when there is none.
QString DefaultCommandLine(const QProcessEnvironment &environment);

// The arguments of a command line, program first (desktop entry quoting; on Windows the
// platform's rules). Field codes the program cannot use are dropped.
QStringList SplitCommandLine(const QString &commandLine);

// Starts the cut command line with the address as its last argument, without waiting.
// Result codes as OpenUrl's.
int Start(const QString &commandLine, const QString &address);

} // namespace WebBrowser

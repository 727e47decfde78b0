/*
 * Finds the command line that opens web pages, splits it into a program and its arguments, and
 * launches it with an address. The steps hand strings to each other: what DefaultCommandLine finds
 * is meant to be cut by CutAtPlaceholder with the marks from Placeholders, and Start then splits
 * the rest and adds the address at the end. Nothing is kept between calls. Windows reads the
 * registry and uses Qt's splitter, while other systems read the XDG files and apply the quoting of
 * desktop entries here.
 */
#include "framework/WebBrowser.h"

#include "framework/OpenUrl.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>

namespace {

#ifndef Q_OS_WIN
// The value of a key in a group of a desktop entry or mimeapps.list file, with the
// string escapes resolved; empty when the file, the group or the key is missing.
QString readDesktopValue(const QString &path, const QString &group, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    bool inGroup = false;
    QString line;
    while (in.readLineInto(&line)) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The group name has to match exactly. A later header such as [Desktop Action new]
        // switches inGroup off again, so an Exec line in that group is not taken for the main one.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            inGroup = line.mid(1, line.size() - 2) == group;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The whole text before the first equals sign is compared, so TryExec or Name[de] never
        // passes for Exec or Name. Further equals signs stay in the value.
        if (!inGroup || equals < 0 || line.left(equals).trimmed() != key)
            continue;
        const QString raw = line.mid(equals + 1).trimmed();
        QString value;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            // A backslash that ends the value has nothing to escape and is kept as it is.
            if (raw.at(i) != QLatin1Char('\\') || i + 1 == raw.size()) {
                value += raw.at(i);
                continue;
            }
            // Taking the next character here keeps it from being read as the start of another
            // escape: \\$ in the file becomes \$, which SplitCommandLine turns into $ inside
            // double quotes.
            const QChar next = raw.at(++i);
            switch (next.unicode()) {
            case 's':
                value += QLatin1Char(' ');
                break;
            case 'n':
                value += QLatin1Char('\n');
                break;
            case 't':
                value += QLatin1Char('\t');
                break;
            case 'r':
                value += QLatin1Char('\r');
                break;
            case '\\':
                value += QLatin1Char('\\');
                break;
            default: // kept for the quoting rules of command lines
                value += QLatin1Char('\\');
                value += next;
                break;
            }
        }
        // The first matching line decides, even when its value is empty.
        return value;
    }
    return QString();
}

QStringList pathList(const QProcessEnvironment &environment, const QString &name, const QString &fallback)
{
    // A variable that is set but empty counts as unset. Empty parts vanish, so /a::/b gives /a and
    // /b.
    const QString value = environment.value(name);
    return (value.isEmpty() ? fallback : value).split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QString folderOf(const QProcessEnvironment &environment, const QString &name, const QString &fallbackUnderHome)
{
    const QString value = environment.value(name);
    return value.isEmpty() ? environment.value(QStringLiteral("HOME")) + fallbackUnderHome : value;
}
#endif

} // namespace

namespace WebBrowser {

QStringList Placeholders()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("%1")};
#else
    return {QStringLiteral("%u"), QStringLiteral("%U"), QStringLiteral("%f"), QStringLiteral("%F")};
#endif
}

QString CutAtPlaceholder(const QString &commandLine, const QStringList &placeholders)
{
    // Gives the leftmost position of any placeholder, whatever their order in the list, or -1.
    auto firstOf = [&commandLine, &placeholders](bool quoted) {
        qsizetype first = -1;
        for (const QString &placeholder : placeholders) {
            const QString wanted = quoted ? QLatin1Char('"') + placeholder + QLatin1Char('"') : placeholder;
            const qsizetype at = commandLine.indexOf(wanted);
            if (at >= 0 && (first < 0 || at < first))
                first = at;
        }
        return first;
    };
    // The quoted form has to be tried first. In browser --new "%u" a bare search would cut behind
    // the opening quote, and SplitCommandLine would make an extra empty argument of the quote left
    // over; this way browser --new remains. Whatever follows the placeholder is dropped as well.
    qsizetype cut = firstOf(true);
    if (cut < 0)
        cut = firstOf(false);
    return cut < 0 ? commandLine : commandLine.left(cut);
}

QString DefaultCommandLine(const QProcessEnvironment &environment)
{
#ifdef Q_OS_WIN
    Q_UNUSED(environment);
    QSettings classes(QStringLiteral("HKEY_CLASSES_ROOT"), QSettings::NativeFormat);
    // In the native format the key name Default reads a registry key's unnamed value: for .htm
    // that is the class name, and under the class's shell/open/command it is the command line.
    const QString pageClass = classes.value(QStringLiteral(".htm/Default")).toString().left(260);
    if (pageClass.isEmpty())
        return QString();
    return classes.value(pageClass + QStringLiteral("/shell/open/command/Default")).toString();
#else
    // The XDG folders as the environment names them, with their standard defaults.
    const QString configHome = folderOf(environment, QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/.config"));
    const QString dataHome = folderOf(environment, QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/.local/share"));
    const QStringList configFolders =
        QStringList{configHome} + pathList(environment, QStringLiteral("XDG_CONFIG_DIRS"), QStringLiteral("/etc/xdg"));
    QStringList dataFolders = QStringList{dataHome} + pathList(environment, QStringLiteral("XDG_DATA_DIRS"),
                                                               QStringLiteral("/usr/local/share:/usr/share"));
    // Must come before the list files are gathered: both the mimeapps.list files of the data
    // folders and the desktop entries looked up below lie in applications. The configuration
    // folders hold their lists directly.
    for (QString &folder : dataFolders)
        folder += QStringLiteral("/applications");

    // mimeapps.list files in the order of precedence, the desktop's own before the common one.
    QStringList listFiles;
    const QStringList desktops =
        environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // With XDG_CURRENT_DESKTOP=A:B each folder adds a-mimeapps.list, b-mimeapps.list and
    // mimeapps.list in this order, the user's configuration folder first. The names are in lower
    // case, hence toLower above.
    for (const QString &folder : configFolders + dataFolders) {
        for (const QString &desktop : desktops)
            listFiles << folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list");
        listFiles << folder + QStringLiteral("/mimeapps.list");
    }

    // The type is the outer loop, so a usable text/html handler in the last file still goes before
    // an http handler in the first.
    for (const QString &type : {QStringLiteral("text/html"), QStringLiteral("x-scheme-handler/http")}) {
        for (const QString &listFile : std::as_const(listFiles)) {
            const QString handlers = readDesktopValue(listFile, QStringLiteral("Default Applications"), type);
            for (const QString &id : handlers.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                // The first folder that has the entry wins, so a user's own entry hides a system
                // one of the same name. An id found in no folder simply leads on to the next.
                for (const QString &folder : std::as_const(dataFolders)) {
                    const QString entry = folder + QLatin1Char('/') + id.trimmed();
                    if (!QFileInfo(entry).isFile())
                        continue;
                    const QString exec =
                        readDesktopValue(entry, QStringLiteral("Desktop Entry"), QStringLiteral("Exec"));
                    if (!exec.isEmpty())
                        return exec;
                    break; // an entry without a command line: the next handler
                }
            }
        }
    }
    return QString();
#endif
}

QStringList SplitCommandLine(const QString &commandLine)
{
#ifdef Q_OS_WIN
    return QProcess::splitCommand(commandLine);
#else
    // Arguments are separated by blanks; inside double quotes a backslash escapes " ` $ and \.
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    // Kept apart from current being empty, so that a quoted empty string still counts: a "" b
    // gives three arguments.
    bool inArgument = false;
    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        const QChar c = commandLine.at(i);
        if (inQuotes) {
            // Before other characters, or at the very end of the line, the backslash stays in the
            // argument.
            if (c == QLatin1Char('\\') && i + 1 < commandLine.size() &&
                QStringLiteral("\"`$\\").contains(commandLine.at(i + 1)))
                current += commandLine.at(++i);
            else if (c == QLatin1Char('"'))
                inQuotes = false;
            else
                current += c;
        } else if (c == QLatin1Char('"')) {
            // A quote does not end the argument it stands in: --x="a b"c becomes the single
            // argument --x=a bc.
            inQuotes = true;
            inArgument = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // The last argument has no blank behind it to close it. One whose closing quote is absent ends
    // here too.
    if (inArgument)
        arguments << current;

    // Field codes before the address (the icon, the name, the entry's path) mean nothing here.
    QStringList kept;
    for (QString &argument : arguments) {
        // Only an argument that is nothing but a code goes, such as %i; --name=%c stays. A lone %%
        // is no code, as its second character is not a letter, and becomes % below.
        if (argument.size() == 2 && argument.at(0) == QLatin1Char('%') && argument.at(1).isLetter())
            continue;
        kept << argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    return kept;
#endif
}

int Start(const QString &commandLine, const QString &address)
{
    QStringList arguments = SplitCommandLine(commandLine);
    // A blank line, or one of field codes alone, leaves no program, and takeFirst needs at least
    // one element.
    if (arguments.isEmpty())
        return OpenResult::FileNotFound;
    const QString program = arguments.takeFirst();
    // The address is one argument of its own: nothing in it is read as a command.
    arguments << address;
    // A bare name is searched in the PATH of this process, not in the environment given to
    // DefaultCommandLine. The result is also empty for a file that exists but may not be executed,
    // which the next check tells apart.
    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty())
        return QFileInfo::exists(program) ? OpenResult::AccessDenied : OpenResult::FileNotFound;
    if (!QProcess::startDetached(executable, arguments))
        return OpenResult::OutOfResources;
    return OpenResult::Started;
}

} // namespace WebBrowser

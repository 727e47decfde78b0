/*
 * Decides which folder paths and archive file names are acceptable, and lists what a folder holds.
 * The name and path checks look at the text alone and never at the disk; a new archive name passes
 * the general rule first, then the rules of the running platform with its extension added. A
 * folder is read once into names and kinds that share an index, and the file listing filters that
 * reading, asking the disk again only about entries whose kind does not settle the matter.
 * Wildcards or orders the filter cannot handle go to QDir instead.
 */
#include "core/archive/PathRules.h"

#include <QFile>
#include <QFileInfo>
#include <QOperatingSystemVersion>
#include <QStringList>

#include <algorithm>

#if defined(Q_OS_UNIX)
#include <dirent.h>
#endif

namespace PathRules {

namespace {

bool isWindowsNameChar(QChar c)
{
    static const QString refused = QStringLiteral("\"*/:<>?\\|");
    return !refused.contains(c);
}

bool isWindowsNameEdge(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('.');
}

bool isDriveLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

} // namespace

bool IsValidWindowsFolder(const QString &path)
{
    if (path.size() < 3 || !isDriveLetter(path.at(0)) || path.at(1) != QLatin1Char(':')
        || path.at(2) != QLatin1Char('\\'))
        return false;
    if (path.size() == 3)
        return true;
    // A trailing backslash leaves an empty last part: "C:\Data\" splits into "Data" and "" and is
    // refused, while the bare root "C:\" has already returned above.
    const QStringList parts = path.mid(3).split(QLatin1Char('\\'));
    for (const QString &part : parts) {
        // The edge test also refuses "." and "..", along with names that begin with a dot.
        if (part.isEmpty() || isWindowsNameEdge(part.front()) || isWindowsNameEdge(part.back()))
            return false;
        for (QChar c : part) {
            if (!isWindowsNameChar(c))
                return false;
        }
    }
    return true;
}

bool IsValidPosixFolder(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    if (path.size() == 1)
        return true;
    // Whatever passes has no doubled or trailing slash and no step to the same or the parent
    // folder: "/a//b", "/a/" and "/a/../b" all fail.
    const QStringList parts = path.mid(1).split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

bool IsValidFolder(const QString &path)
{
    if (QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows)
        return IsValidWindowsFolder(path);
    return IsValidPosixFolder(path);
}

// The looser rule, the same on every platform, for a name without its extension. Characters such
// as "*" and "?" pass here and are refused only by the Windows file name check.
bool IsValidArchiveName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':') || c == QLatin1Char('"'))
            return false;
    }
    return true;
}

bool IsValidWindowsFileName(const QString &name)
{
    if (name.isEmpty() || name.endsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char('.')))
        return false;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || !isWindowsNameChar(c))
            return false;
    }
    // Device names stay devices whatever extension follows them ("NUL.kvn" is NUL).
    static const QStringList devices{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                     QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    // Only the text before the first dot counts, without spaces around it: "nul .old.kvn" gives
    // "nul" and is refused.
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed();
    if (devices.contains(base, Qt::CaseInsensitive))
        return false;
    // Exactly one digit must follow: "COM1.kvn" is refused, "COM10.kvn" has a base of five
    // characters and passes.
    if (base.size() == 4 && (base.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)
                             || base.startsWith(QLatin1String("LPT"), Qt::CaseInsensitive))
        && base.at(3) >= QLatin1Char('0') && base.at(3) <= QLatin1Char('9'))
        return false;
    return true;
}

bool IsValidPosixFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool IsValidArchiveFileName(const QString &fileName)
{
    const bool windows = QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows;
    if (!fileName.endsWith(kArchiveExtension, windows ? Qt::CaseInsensitive : Qt::CaseSensitive))
        return false;
    // The extension alone leaves an empty name, which is refused here.
    if (!IsValidArchiveName(fileName.chopped(kArchiveExtension.size())))
        return false;
    constexpr qsizetype kMaxFileNameLength = 255; // NAME_MAX, and NTFS's limit in UTF-16 units
    // The extension counts towards the limit. Off Windows the encoded bytes are counted: 100
    // characters of three bytes each make 300 and are too long, though only 100 UTF-16 units.
    if ((windows ? fileName.size() : QFile::encodeName(fileName).size()) > kMaxFileNameLength)
        return false;
    return windows ? IsValidWindowsFileName(fileName) : IsValidPosixFileName(fileName);
}

bool IsValidNewArchiveName(const QString &name)
{
    // The second check needs the extension in place, since the length limit applies to the whole
    // file name.
    return IsValidArchiveName(name) && IsValidArchiveFileName(name + kArchiveExtension);
}

// A folder that cannot be opened gives an empty listing, the same as an empty folder, so callers
// cannot tell the two apart.
FolderListing ReadFolder(const QString &folder)
{
    FolderListing listing;
#if defined(Q_OS_UNIX)
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return listing;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        // The entry may be overwritten by the next readdir, so its name is turned into a QString
        // of its own at once.
        listing.names.append(QFile::decodeName(name));
        using Kind = FolderListing::Kind;
        // This is the kind of the entry itself, not of a link's target, and some file systems
        // report none; ListFiles settles both cases later. One kind is added per name, which keeps
        // the indexes in step.
        listing.kinds.push_back(entry->d_type == DT_REG       ? Kind::File
                                    : entry->d_type == DT_LNK ? Kind::Link
                                    : entry->d_type == DT_UNKNOWN ? Kind::Unknown
                                                                  : Kind::Other);
    }
    ::closedir(dir);
#else
    listing.names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // QDir gives names only, so each entry gets Unknown and the two lists still have equal length.
    listing.kinds.assign(size_t(listing.names.size()), FolderListing::Kind::Unknown);
#endif
    return listing;
}

namespace {

// Whether ListFiles takes its names from a reading of the folder: on POSIX systems, for a
// wildcard of "*" and a plain ending in no order or that of the names.
bool listsFromReading(const QString &wildcard, QDir::SortFlags order)
{
#if defined(Q_OS_UNIX)
    // "*.kvn" leaves ".kvn" to compare with the end of each name; "*" leaves an empty ending,
    // which every name has. An order with further flags, such as QDir::Name with QDir::Reversed,
    // equals neither value below and goes to QDir.
    const QString ending = wildcard.mid(1);
    return wildcard.startsWith(QLatin1Char('*')) && !ending.contains(QLatin1Char('*'))
        && !ending.contains(QLatin1Char('?')) && !ending.contains(QLatin1Char('[')) && !ending.contains(QLatin1Char('\\'))
        && (order == QDir::Unsorted || order == QDir::Name);
#else
    Q_UNUSED(wildcard);
    Q_UNUSED(order);
    return false;
#endif
}

// Reads the folder afresh, so a listing the caller already holds plays no part in the result.
QStringList listFilesOfDir(const QString &folder, const QString &wildcard, QDir::SortFlags order)
{
    QDir::Filters filters = QDir::Files;
#ifndef Q_OS_WIN
    filters |= QDir::CaseSensitive;
#endif
    return QDir(folder).entryList({wildcard}, filters, order);
}

} // namespace

QStringList ListFiles(const QString &folder, const QString &wildcard, QDir::SortFlags order)
{
    if (!listsFromReading(wildcard, order))
        return listFilesOfDir(folder, wildcard, order);
    return ListFiles(folder, ReadFolder(folder), wildcard, order);
}

QStringList ListFiles(const QString &folder, FolderListing listing, const QString &wildcard, QDir::SortFlags order)
{
    if (!listsFromReading(wildcard, order))
        return listFilesOfDir(folder, wildcard, order);
    // As a listing of files does: no hidden names; a link counts as what it leads to. The
    // names wanted move to the front of the listing's own.
    const QString ending = wildcard.mid(1);
    const QDir dir(folder);
    QStringList &names = listing.names;
    qsizetype kept = 0;
    for (qsizetype n = 0; n < names.size(); ++n) {
        const QString &name = names.at(n);
        if (name.startsWith(QLatin1Char('.')) || !name.endsWith(ending, Qt::CaseSensitive))
            continue;
        const FolderListing::Kind kind = listing.kinds[size_t(n)];
        if (kind == FolderListing::Kind::Other)
            continue;
        // isFile follows links, so a link to a folder or to nothing is left out. Plain files skip
        // this look at the disk.
        if (kind != FolderListing::Kind::File && !QFileInfo(dir.filePath(name)).isFile())
            continue;
        // kept never passes n, so a move only overwrites a place already examined. With "a.txt",
        // "b.kvn", "c.kvn" and "*.kvn", the last two move to places 0 and 1, and the resize cuts
        // the list to two.
        if (kept != n)
            names[kept] = std::move(names[n]);
        ++kept;
    }
    names.resize(kept);
    if (order == QDir::Name)
        std::sort(names.begin(), names.end());
    return std::move(names);
}

// Unlike ListFiles, this keeps hidden names, folders and other kinds, in no particular order.
QStringList FolderEntries(const QString &folder)
{
    return ReadFolder(folder).names;
}

} // namespace PathRules

/*
 * Keeps earlier states of an archive as files in a private folder beside it, and lists, thins,
 * renames and brings them back. There is no index: a version's time and kind are read from its
 * file name, its size and identity from the file system. A save calls KeepReplaced before it puts
 * the new file in place, and thinning belongs after that, because a version equal to the current
 * archive is dropped as a duplicate. Deleting moves the archive itself into the same folder under
 * a mark, from which Undelete takes it back. The policy, the hard link switch and the step hook
 * are shared by the whole process and guarded by one mutex.
 */
#include "core/store/ArchiveHistory.h"

#include "core/archive/PathRules.h"
#include "core/store/ArchiveFile.h"
#include "core/store/FileReplace.h"
#include "core/store/FolderJournal.h"
#include "core/time/Clock.h"
#include "core/time/TimeText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <set>
#include <utility>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ArchiveHistory {

namespace {

constexpr qint64 kHourMs = 3600LL * 1000;
constexpr qint64 kDayMs = 24 * kHourMs;
// A mark stands between the stamp and the extension. ParseVersionName knows the copy and deleted
// marks but not the pending one, so files with that mark are neither listed as versions nor
// thinned; only PendingEdits finds them.
const QString kCopiedMark = QStringLiteral(".copy");
const QString kDeletedMark = QStringLiteral(".deleted");
const QString kPendingMark = QStringLiteral(".pending");
const QString kCopyTag = QStringLiteral("copy");

// Settings shared by all threads. Each access goes through `mutex`, and readers take a copy out
// instead of holding a reference.
struct Seams
{
    QMutex mutex;
    Policy policy;
    // When false, KeepReplaced goes straight to copying. Undelete does not ask it and still tries
    // a link first.
    bool hardLinks = true;
    std::function<void(Step, const QString &)> stepHook;
};

Seams &seams()
{
    // A local static is built on first use, and by one thread only, so no other file's static
    // initialisation can meet it unbuilt.
    static Seams state;
    return state;
}

bool hardLinksAllowed()
{
    const QMutexLocker locker(&seams().mutex);
    return seams().hardLinks;
}

void runStepHook(Step step, const QString &path)
{
    // The hook is copied out and called after the lock is released. QMutex is not recursive, so a
    // hook that called SetPolicy or SetStepHook under the lock would deadlock.
    std::function<void(Step, const QString &)> hook;
    {
        const QMutexLocker locker(&seams().mutex);
        hook = seams().stepHook;
    }
    if (hook)
        hook(step, path);
}

void setReason(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
}

// ---- Names ---------------------------------------------------------------------------
// "YYYYMMDDTHHMMSS.ffffffZ" (UTC, microseconds), then ".copy" or ".deleted", then ".kvn".

constexpr int kStampLength = 23;

// Days from 1970-01-01 to a Gregorian date. January and February count as months of the year
// before, so the leap day falls at the end of the shifted year. For 1970-01-01 the year becomes
// 1969, era 4, year of era 369, day of year 306, day of era 135080; 4 * 146097 + 135080 - 719468 =
// 0.
qint64 daysFromCivil(qint64 year, unsigned month, unsigned day)
{
    year -= month <= 2 ? 1 : 0;
    // Division truncates towards zero, so 399 is taken off first for a negative year: January of
    // year 0 becomes year -1, which belongs to era -1 and not 0.
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = unsigned(year - era * 400);
    // Months run from March = 0 to February = 11. The -3 wraps in unsigned arithmetic and still
    // comes out right: 3 gives 0. The factor 153 / 5 spreads the 30 and 31 day months, so April
    // (1) starts at day (153 + 2) / 5 = 31.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + qint64(dayOfEra) - 719468;
}

// Reads `count` ASCII digits; the caller must have checked that the text is long enough. `value`
// is left untouched on failure. The longest field is six digits, so the sum cannot overflow an
// int.
bool digits(const QString &text, int from, int count, int *value)
{
    int result = 0;
    for (int n = from; n < from + count; ++n) {
        const QChar c = text.at(n);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        result = result * 10 + (c.unicode() - '0');
    }
    *value = result;
    return true;
}

// Microseconds since 1970 UTC of a stamp, or -1.
qint64 parseStamp(const QString &name)
{
    // The length is tested first because the at() calls after it need those positions. What
    // follows the stamp is not looked at here; ParseVersionName judges it.
    if (name.size() < kStampLength || name.at(8) != QLatin1Char('T') || name.at(15) != QLatin1Char('.')
        || name.at(22) != QLatin1Char('Z'))
        return -1;
    int year, month, day, hour, minute, second, micro;
    if (!digits(name, 0, 4, &year) || !digits(name, 4, 2, &month) || !digits(name, 6, 2, &day)
        || !digits(name, 9, 2, &hour) || !digits(name, 11, 2, &minute) || !digits(name, 13, 2, &second)
        || !digits(name, 16, 6, &micro))
        return -1;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return -1;
    const qint64 days = daysFromCivil(year, unsigned(month), unsigned(day));
    // "19700102T000001.000005Z" has days = 1 and gives 86400000000 + 1000000 + 5 = 86401000005. A
    // time before 1970 comes out negative, which ParseVersionName refuses just like the -1 of a
    // bad stamp.
    return ((days * 24 + hour) * 60 + minute) * 60 * 1000000LL + qint64(second) * 1000000LL + micro;
}

// The inverse of parseStamp for times from 1970 on. Each field is padded to a fixed width, so
// comparing names as text compares their times; the sort in readEntries rests on that. 86401000005
// gives back "19700102T000001.000005Z": the seconds come from the milliseconds, the fraction from
// the remainder.
QString formatStamp(qint64 micros)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(micros / 1000, QTimeZone::utc());
    return time.toString(QStringLiteral("yyyyMMdd'T'HHmmss")) + QLatin1Char('.')
        + QStringLiteral("%1").arg(micros % 1000000, 6, 10, QLatin1Char('0')) + QLatin1Char('Z');
}

// A file of one archive's history as the folder holds it.
struct Entry
{
    Version version;
    // The full stamp. Version::replacedAt holds only milliseconds, too coarse to place a new
    // version after this one or to rebuild its name in a rename.
    qint64 micros = 0;
#if defined(Q_OS_UNIX)
    // Device and inode together identify a file whatever its name, which is how a hard link to the
    // archive is recognised.
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
#endif
};

// What one look at a path tells, without following a link. The defaults stand for nothing there.
struct FileId
{
    bool exists = false;
    bool regular = false;
    bool link = false;
    qint64 size = 0;
#if defined(Q_OS_UNIX)
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
#endif
};

FileId statOf(const QString &path)
{
    FileId id;
#if defined(Q_OS_UNIX)
    struct stat status {};
    // lstat describes the link itself, so a link never passes as a regular file. Any failure, not
    // only a missing file, reads as not existing.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return id;
    id.exists = true;
    id.link = S_ISLNK(status.st_mode);
    id.regular = S_ISREG(status.st_mode);
    id.size = qint64(status.st_size);
    id.device = status.st_dev;
    id.inode = status.st_ino;
    id.mode = status.st_mode & 07777;
    id.owner = status.st_uid;
#else
    const QFileInfo info(path);
    // exists() follows a link and is false when its target is gone, so a dangling link has to be
    // asked for separately.
    id.exists = info.exists() || info.isSymLink();
    id.link = info.isSymLink();
    id.regular = info.isFile() && !id.link;
    id.size = info.size();
#endif
    return id;
}

// The versions of one archive's folder, newest first; hidden names (scratch files) in
// `hidden` when asked.
std::vector<Entry> readEntries(const QString &folder, const QString &archiveName, QStringList *hidden = nullptr)
{
    // Reads the folder anew on each call. Names that do not parse as versions and anything but a
    // regular file are passed over silently, so a foreign file in the folder is neither shown nor
    // thinned. ParseVersionName fills in only what the name tells; path, archive name and size are
    // added here.
    std::vector<Entry> entries;
    const PathRules::FolderListing listing = PathRules::ReadFolder(folder);
    entries.reserve(size_t(listing.names.size()));
    const QString prefix = folder + QLatin1Char('/');
    for (const QString &name : listing.names) {
        if (name.startsWith(QLatin1Char('.'))) {
            if (hidden)
                *hidden << name;
            continue;
        }
        Entry entry;
        if (!ParseVersionName(name, &entry.version))
            continue;
        entry.version.path = prefix + name;
        entry.version.archiveName = archiveName;
        entry.micros = parseStamp(name);
        const FileId id = statOf(entry.version.path);
        if (!id.regular)
            continue;
        entry.version.size = id.size;
#if defined(Q_OS_UNIX)
        entry.device = id.device;
        entry.inode = id.inode;
        entry.mode = id.mode;
#endif
        entries.push_back(std::move(entry));
    }
    // Descending text order of the names is newest first, thanks to the fixed width of the stamp.
    // Callers rely on it: front() is taken as the newest version, and ToRemove requires this
    // order.
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.version.fileName > b.version.fileName; });
    return entries;
}

// An archive that is a link has the history of the file it leads to, which its saves
// replace.
QString historyFileOf(const QString &archivePath)
{
    // If the link cannot be resolved, its own path serves as the archive's, and the reason is not
    // passed on.
    if (QFileInfo(archivePath).isSymLink()) {
        QString reason;
        const QString target = FileReplace::ResolveTarget(archivePath, &reason);
        if (!target.isEmpty())
            return target;
    }
    return archivePath;
}

// Makes `path` a private folder of the user's (0700), or finds it so. A link or another
// user's folder there is never written into.
bool ensurePrivateFolder(const QString &path, QString *reason)
{
#if defined(Q_OS_UNIX)
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is no failure yet: it says only that something has this name, and the lstat below
    // decides whether that is usable. mkdir makes one level, so the parent must be there already.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        setReason(reason, ArchiveFile::DescribeFileError(path, qt_error_string(errno)));
        return false;
    }
    // lstat again, so that a link to a folder fails the S_ISDIR test instead of being followed.
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        setReason(reason, ArchiveFile::DescribeFileError(path, QStringLiteral("Not a folder of the user's own")));
        return false;
    }
    // Reached only for a folder already known to be the user's own. It narrows one that was made
    // earlier with wider rights.
    if ((status.st_mode & 07777) != 0700)
        ::chmod(native.constData(), 0700);
    return true;
#else
    if (!QDir().mkpath(path)) {
        setReason(reason, ArchiveFile::DescribeFileError(path, QStringLiteral("The folder cannot be created")));
        return false;
    }
    return true;
#endif
}

// The outer folder comes first, since the inner one is made inside it; if the outer one fails, the
// inner one is not tried.
bool ensureVersionsFolder(const QString &target, QString *reason)
{
    const QFileInfo info(target);
    return ensurePrivateFolder(HistoryFolder(info.absolutePath()), reason)
        && ensurePrivateFolder(VersionsFolder(target), reason);
}

// The stamp of a new version: now, and after every version there, so that the names keep
// the order of the saves even when the system's clock is set back.
qint64 nextMicros(const std::vector<Entry> &entries)
{
    // The clock gives milliseconds, names hold microseconds. With the clock at 1000 ms and a
    // newest version at 1000000 the result is 1000001; with the clock set back to 900 ms it is
    // 1000001 as well.
    qint64 micros = Clock::UtcNow() * 1000;
    if (!entries.empty())
        micros = std::max(micros, entries.front().micros + 1);
    return micros;
}

// An empty mark gives the name of a plain version, one kept as a hard link or made through
// NewVersionPath.
QString versionPath(const QString &folder, qint64 micros, const QString &mark)
{
    return folder + QLatin1Char('/') + formatStamp(micros) + mark + PathRules::kArchiveExtension;
}

// Copies `source` into the new file `destination` of the history (0600), whole and on the
// disk before it takes its name.
bool copyInto(const QString &source, const QString &destination, QString *reason)
{
    QFile in;
    QString why;
    if (!FileReplace::OpenRegularFile(in, source, QIODevice::ReadOnly, &why)) {
        setReason(reason, ArchiveFile::DescribeFileError(source, why));
        return false;
    }
    const QFileInfo target(destination);
    FileReplace::TemporaryFile out;
    // The scratch file lies in the destination's own folder, so taking the final name is a rename
    // within one file system. Its name is hidden, so readEntries does not take a half-written copy
    // for a version, and pruneFolder clears it if the process dies.
    if (!out.Create(QDir(target.absolutePath()).filePath(FileReplace::HiddenPrefix(target.fileName(), kCopyTag)))) {
        setReason(reason, ArchiveFile::DescribeFileError(destination, out.errorString()));
        return false;
    }
    constexpr qint64 kChunk = 1 << 20;
    // The nothrow form turns a lack of memory into a reason for the caller instead of an
    // exception.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunk]);
    if (!buffer) {
        setReason(reason, ArchiveFile::DescribeFileError(destination, qt_error_string(ENOMEM)));
        return false;
    }
    for (;;) {
        const qint64 got = in.read(buffer.get(), kChunk);
        if (got < 0) {
            setReason(reason, ArchiveFile::DescribeFileError(source, in.errorString()));
            return false;
        }
        if (got == 0)
            break;
        if (!FileReplace::WriteAll(out, buffer.get(), got)) {
            setReason(reason, ArchiveFile::DescribeFileError(destination, out.errorString()));
            return false;
        }
    }
    // The data must be on the disk before the rename. Otherwise a power cut could leave a proper
    // version name on a file whose contents never arrived.
    if (!FileReplace::SyncToDisk(out)) {
        setReason(reason, ArchiveFile::DescribeFileError(destination, out.errorString()));
        return false;
    }
    out.close();
    if (!FileReplace::ReplaceFile(out.fileName(), destination, &why, false)) {
        setReason(reason, ArchiveFile::DescribeFileError(destination, why));
        return false;
    }
    out.Keep();
    return true;
}

// Compares sizes first, then contents in 64 KiB pieces. A file that cannot be opened counts as
// different, so callers keep a version too many rather than lose one.
bool sameBytes(const QString &first, const QString &second)
{
    QFile a(first);
    QFile b(second);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
        return false;
    constexpr qint64 kChunk = 1 << 16;
    for (;;) {
        const QByteArray x = a.read(kChunk);
        const QByteArray y = b.read(kChunk);
        if (x != y)
            return false;
        if (x.isEmpty())
            return true;
    }
}

// Numbers the months without a break, so that a difference counts across the turn of a year:
// December 2023 is 24287 and January 2024 is 24288, one apart. Months are those of UTC.
int monthIndex(qint64 ms)
{
    const QDate date = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).date();
    return date.year() * 12 + date.month() - 1;
}

bool removeFile(const QString &path)
{
    return QFile::remove(path);
}

// Thins one archive's versions folder. `archivePath`: the archive it belongs to.
int pruneFolder(const QString &archivePath, const Policy &policy)
{
    // Collects its verdicts in `drop` before it removes a version: first the duplicates, then what
    // the policy thins from the rest. Duplicates go first so that they use up no place in the
    // policy's limits. The result counts removed scratch files too.
    const QString folder = VersionsFolder(archivePath);
    const QString archiveName = QFileInfo(archivePath).fileName();
    QStringList hidden;
    std::vector<Entry> entries = readEntries(folder, archiveName, &hidden);
    int removed = 0;

    // Scratch files of copies and re-keys that were killed: only files of the user's own.
    for (const QString &name : std::as_const(hidden)) {
        // Each hidden regular file goes, whatever its tag, so this must not run while a copyInto
        // is writing to the same folder.
        const QString path = folder + QLatin1Char('/') + name;
        const FileId id = statOf(path);
#if defined(Q_OS_UNIX)
        if (id.regular && id.owner == ::geteuid() && removeFile(path))
            ++removed;
#else
        if (id.regular && removeFile(path))
            ++removed;
#endif
    }

    // Only a regular file counts as the archive being there; this decides below whether an expired
    // deletion takes the whole history.
    const FileId archive = statOf(archivePath);
    const bool archiveExists = archive.exists && archive.regular;
    std::vector<bool> drop(entries.size(), false);
#if defined(Q_OS_UNIX)
    // A version that is the archive's own file (a save stopped between keeping it and
    // replacing the archive), and a second link to one file, are duplicates.
    std::set<std::pair<dev_t, ino_t>> seen;
    // Entries run from newest to oldest, so of two links to one file the newer name stays and the
    // older is dropped.
    for (size_t n = 0; n < entries.size(); ++n) {
        const std::pair<dev_t, ino_t> id{entries[n].device, entries[n].inode};
        if ((archiveExists && id.first == archive.device && id.second == archive.inode) || !seen.insert(id).second)
            drop[n] = true;
    }
#endif
    // A copy of the archive as it is now, made by a save stopped before it replaced it.
    for (size_t n = 0; n < entries.size(); ++n) {
        if (drop[n])
            continue;
        // The size is compared first, which spares reading both files in most cases where they
        // differ.
        if (entries[n].version.copied && archiveExists && entries[n].version.size == archive.size
            && sameBytes(entries[n].version.path, archivePath))
            drop[n] = true;
        break; // only the newest can be one
    }

    // `rest` leads back from a place in `pruneEntries` to one in `entries`. If entry 0 of three
    // was a duplicate, `rest` is {1, 2}, and thin[0] is the verdict on entry 1.
    std::vector<size_t> rest;
    std::vector<PruneEntry> pruneEntries;
    for (size_t n = 0; n < entries.size(); ++n) {
        if (drop[n])
            continue;
        rest.push_back(n);
        pruneEntries.push_back(PruneEntry{entries[n].version.replacedAt, entries[n].version.size, entries[n].version.deleted});
    }
    // With the archive gone, the newest version's size stands in for it, so that the size limit
    // still has a measure.
    const qint64 size = archiveExists ? archive.size : (pruneEntries.empty() ? 0 : pruneEntries.front().size);
    const std::vector<bool> thin = ToRemove(pruneEntries, Clock::UtcNow(), size, archiveExists, policy);
    for (size_t k = 0; k < rest.size(); ++k)
        drop[rest[k]] = thin[k];

    for (size_t n = 0; n < entries.size(); ++n) {
        if (drop[n]) {
            if (removeFile(entries[n].version.path))
                ++removed;
            continue;
        }
#if defined(Q_OS_UNIX)
        // The replaced file kept its archive's mode while it was the archive; as a version
        // it is its owner's only.
        if (entries[n].mode != 0600)
            ::chmod(QFile::encodeName(entries[n].version.path).constData(), 0600);
#endif
    }
    if (removed > 0)
        FileReplace::SyncFolder(folder);
    QDir().rmdir(folder); // only when nothing is left in it
    return removed;
}

} // namespace

// Returns a copy, so a caller that thins many folders works by one policy throughout, even if
// SetPolicy runs meanwhile.
Policy CurrentPolicy()
{
    const QMutexLocker locker(&seams().mutex);
    return seams().policy;
}

void SetPolicy(const Policy &policy)
{
    const QMutexLocker locker(&seams().mutex);
    seams().policy = policy;
}

QString HistoryFolder(const QString &folder)
{
    return QDir(folder).absoluteFilePath(kFolderName);
}

// Builds the path only; nothing is created, and the archive need not exist. A link is not followed
// here: callers that want the history of its target go through historyFileOf first.
QString VersionsFolder(const QString &archivePath)
{
    const QFileInfo info(archivePath);
    return HistoryFolder(info.absolutePath()) + QLatin1Char('/') + info.fileName();
}

// Accepts a stamp, at most one known mark and the extension, and nothing else. `version` is
// written only on success, and its path, archive name and size are left for the caller to fill in.
bool ParseVersionName(const QString &fileName, Version *version)
{
    if (!fileName.endsWith(PathRules::kArchiveExtension))
        return false;
    const qint64 micros = parseStamp(fileName);
    if (micros < 0)
        return false;
    // What is left between stamp and extension. For a name ending in "Z.copy.kvn" that is ".copy";
    // for a plain version it is empty, which is valid too.
    const QStringView mark = QStringView(fileName).mid(kStampLength, fileName.size() - kStampLength
                                                                        - PathRules::kArchiveExtension.size());
    Version result;
    if (mark == kCopiedMark)
        result.copied = true;
    else if (mark == kDeletedMark)
        result.deleted = true;
    else if (!mark.isEmpty())
        return false;
    result.fileName = fileName;
    result.replacedAt = micros / 1000;
    *version = result;
    return true;
}

// The time is built in the local zone, though the name holds it in UTC.
QString DisplayTime(const Version &version)
{
    return TimeText::Of(QDateTime::fromMSecsSinceEpoch(version.replacedAt));
}

// Takes "archive/version". If the second part is no version name, the archive's name without its
// extension is the whole answer.
QString DescribeVersion(const QString &archiveAndVersion)
{
    QString archive = archiveAndVersion.section(QLatin1Char('/'), 0, 0);
    if (archive.endsWith(PathRules::kArchiveExtension, Qt::CaseInsensitive))
        archive.chop(PathRules::kArchiveExtension.size());
    Version version;
    if (!ParseVersionName(archiveAndVersion.section(QLatin1Char('/'), 1), &version))
        return archive;
    return archive + QStringLiteral(", ") + DisplayTime(version);
}

QList<Version> Versions(const QString &archivePath)
{
    const QString file = historyFileOf(archivePath);
    const std::vector<Entry> entries = readEntries(VersionsFolder(file), QFileInfo(file).fileName());
    QList<Version> versions;
    versions.reserve(qsizetype(entries.size()));
    for (const Entry &entry : entries)
        versions << entry.version;
    return versions;
}

// Looks through the history folders, not the archives, so an archive that is there again is still
// listed with its earlier deletions, and one deleted twice appears twice.
QList<Version> DeletedArchives(const QString &folder)
{
    QList<Version> deleted;
    const QString history = HistoryFolder(folder);
    const PathRules::FolderListing listing = PathRules::ReadFolder(history);
    for (const QString &name : listing.names) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        for (const Entry &entry : readEntries(history + QLatin1Char('/') + name, name)) {
            if (entry.version.deleted)
                deleted << entry.version;
        }
    }
    // Each folder was sorted by itself; this orders them all together, newest first, with the
    // archive's name deciding between equal file names.
    std::sort(deleted.begin(), deleted.end(), [](const Version &a, const Version &b) {
        return a.fileName != b.fileName ? a.fileName > b.fileName : a.archiveName < b.archiveName;
    });
    return deleted;
}

// Must run before the save replaces `target`. True means the save may go on, also when there was
// nothing to keep; false comes with a reason. `target` must be the file itself: a link is not a
// regular file, so nothing would be kept for it.
bool KeepReplaced(const QString &target, QString *reason)
{
    if (!CurrentPolicy().keep)
        return true;
    const FileId id = statOf(target);
    if (!id.exists || !id.regular)
        return true; // a new archive: nothing is replaced
    if (!ensureVersionsFolder(target, reason))
        return false;
    const QString folder = VersionsFolder(target);
    const std::vector<Entry> entries = readEntries(folder, QFileInfo(target).fileName());
    // Kept by a run that stopped before it replaced the archive: the link, or the copy.
#if defined(Q_OS_UNIX)
    if (!entries.empty() && entries.front().device == id.device && entries.front().inode == id.inode)
        return true;
#endif
    // A copy has an inode of its own, so only its contents can show that it is the present
    // archive. Without this test each repeated attempt at a stopped save would add another equal
    // copy.
    if (!entries.empty() && entries.front().version.copied && entries.front().version.size == id.size
        && sameBytes(entries.front().version.path, target))
        return true;
    qint64 micros = nextMicros(entries);
    QString why;
#if defined(Q_OS_UNIX)
    if (hardLinksAllowed()) {
        const QByteArray from = QFile::encodeName(target);
        // A taken name moves the stamp on by one microsecond; any other error ends the loop, and
        // `micros` carries on into the copying below. After a successful link, archive and version
        // are one file until the save puts a new file under the archive's name. Writing into the
        // archive in place would change the version as well.
        for (int attempt = 0; attempt < 100; ++attempt, ++micros) {
            const QString path = versionPath(folder, micros, QString());
            if (::link(from.constData(), QFile::encodeName(path).constData()) == 0) {
                // A kept version is seldom read again: its pages leave the cache now, as
                // they would if the save removed the old file. Held there, they made the
                // write of the new file after them twice as slow.
                const int fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
                // Only a hint to the cache, so a failed open is passed over: the version is
                // already kept.
                if (fd >= 0) {
                    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                    ::close(fd);
                }
                // The version's name should be on the disk before the caller replaces the archive,
                // or a power cut could lose the old contents.
                FileReplace::SyncFolder(folder);
                runStepHook(Step::Kept, path);
                return true;
            }
            if (errno != EEXIST)
                break; // no hard links here: a copy instead
        }
    }
#endif
    // Each copy goes under a name found free just before. A failed copy ends the attempt at once
    // with its own reason; only taken names lead to another round.
    for (int attempt = 0; attempt < 100; ++attempt, ++micros) {
        const QString path = versionPath(folder, micros, kCopiedMark);
        if (QFileInfo::exists(path))
            continue;
        if (!copyInto(target, path, reason))
            return false;
        FileReplace::SyncFolder(folder);
        runStepHook(Step::Kept, path);
        return true;
    }
    setReason(reason, ArchiveFile::DescribeFileError(folder, qt_error_string(EEXIST)));
    return false;
}

// Belongs after the archive has been replaced. Before that, the version KeepReplaced has just made
// is still the archive's own file or an equal copy of it, and would be removed as a duplicate.
int Prune(const QString &archivePath)
{
    if (!QFileInfo(VersionsFolder(archivePath)).isDir())
        return 0;
    return pruneFolder(archivePath, CurrentPolicy());
}

int PruneFolder(const QString &folder)
{
    const QString history = HistoryFolder(folder);
    if (!QFileInfo(history).isDir())
        return 0;
    // The lock lasts until the function returns. If it is not obtained, nothing is thinned and the
    // result is 0, the same as when there was nothing to do.
    const FolderJournal::FolderLock lock(folder, false);
    if (!lock.held())
        return 0;
    const Policy policy = CurrentPolicy();
    int removed = 0;
    // Goes by the folders of the history, so archives that no longer exist are visited too; that
    // is how deleted ones reach the end of their time.
    const PathRules::FolderListing listing = PathRules::ReadFolder(history);
    for (const QString &name : listing.names) {
        if (!name.startsWith(QLatin1Char('.')) && QFileInfo(history + QLatin1Char('/') + name).isDir())
            removed += pruneFolder(QDir(folder).filePath(name), policy);
    }
    return removed;
}

bool DeleteArchive(const QString &archivePath, QString *reason)
{
    const FileId id = statOf(archivePath);
    if (!id.exists) {
        setReason(reason, ArchiveFile::DescribeFileError(archivePath, qt_error_string(ENOENT)));
        return false;
    }
    // Here the file goes for good, with no version kept. For a link only the link is removed, and
    // the file it leads to stays with its history.
    if (!CurrentPolicy().keep || !id.regular) {
        QFile file(archivePath);
        if (!file.remove()) {
            setReason(reason, ArchiveFile::DescribeFileError(archivePath, file.errorString()));
            return false;
        }
        return true;
    }
    if (!ensureVersionsFolder(archivePath, reason))
        return false;
    const QString folder = VersionsFolder(archivePath);
    qint64 micros = nextMicros(readEntries(folder, QFileInfo(archivePath).fileName()));
    QString path = versionPath(folder, micros, kDeletedMark);
    // nextMicros lies after each version that readEntries returned, but a name may be held by
    // something it passes over, such as a folder.
    while (statOf(path).exists)
        path = versionPath(folder, ++micros, kDeletedMark);
    QString why;
    if (!FileReplace::ReplaceFile(archivePath, path, &why, false)) {
        setReason(reason, ArchiveFile::DescribeFileError(archivePath, why));
        return false;
    }
    // The move changed two folders, the one that gained the name and the one that lost it, so both
    // are synced.
    FileReplace::SyncFolder(folder);
    FileReplace::SyncFolder(QFileInfo(archivePath).absolutePath());
    return true;
}

bool RenameArchive(const QString &from, const QString &to, QString *reason)
{
    // Looked at before the rename, since afterwards nothing is left under `from` to tell whether
    // it was a link.
    const FileId source = statOf(from);
    QFile file(from);
    // Never onto another file: rename refuses a target that appeared meanwhile.
    if (!file.rename(to)) {
        setReason(reason, ArchiveFile::DescribeFileError(to, file.errorString()));
        return false;
    }
    if (source.link)
        return true; // the history is that of the file the link leads to
    const QString oldVersions = VersionsFolder(from);
    if (!QFileInfo(oldVersions).isDir())
        return true;
    const QString newVersions = VersionsFolder(to);
    const QByteArray oldNative = QFile::encodeName(oldVersions);
    // The usual case: the whole folder moves in one step and each version keeps its name. If the
    // new name is taken or the rename fails, the versions are moved singly below.
    if (!statOf(newVersions).exists && ::rename(oldNative.constData(), QFile::encodeName(newVersions).constData()) == 0) {
        FileReplace::SyncFolder(HistoryFolder(QFileInfo(to).absolutePath()));
        return true;
    }
    // The new name has a history of its own (an archive of that name deleted before):
    // the versions join it, each under its own time.
    if (!ensurePrivateFolder(newVersions, reason))
        return false;
    for (const Entry &entry : readEntries(oldVersions, QFileInfo(from).fileName())) {
        const QString mark = entry.version.copied ? kCopiedMark : entry.version.deleted ? kDeletedMark : QString();
        // The stamp and mark are carried over, so the joined versions sort by the time they were
        // kept. The free name is looked for first because a POSIX rename silently replaces a file
        // already there.
        qint64 micros = entry.micros;
        QString moved = versionPath(newVersions, micros, mark);
        while (statOf(moved).exists) // two saves in one microsecond: the later one moves on by one
            moved = versionPath(newVersions, ++micros, mark);
        ::rename(QFile::encodeName(entry.version.path).constData(), QFile::encodeName(moved).constData());
    }
    FileReplace::SyncFolder(newVersions);
    // rmdir takes only an empty folder, so whatever could not be moved stays where it was.
    QDir().rmdir(oldVersions);
    return true;
}

// NameTaken is told apart from Failed so that the caller can offer another name; in both cases the
// deleted file stays in the history.
BringBack Undelete(const Version &deleted, const QString &archivePath, QString *reason)
{
    if (statOf(archivePath).exists)
        return BringBack::NameTaken;
    const QByteArray from = QFile::encodeName(deleted.path);
    const QByteArray to = QFile::encodeName(archivePath);
#if defined(Q_OS_UNIX)
    // A hard link never replaces a file that appeared meanwhile; the deleted one goes after.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
    } else if (errno == EEXIST) {
        return BringBack::NameTaken;
    } else
#endif
    {
        // Reached when a link fails for another reason than a taken name, for instance on a file
        // system without hard links. QFile::rename does not overwrite an existing file either.
        QFile file(deleted.path);
        if (!file.rename(archivePath)) {
            setReason(reason, ArchiveFile::DescribeFileError(archivePath, file.errorString()));
            // The name may have been taken since the first check, so it is looked at again to
            // choose the right answer.
            return statOf(archivePath).exists ? BringBack::NameTaken : BringBack::Failed;
        }
    }
    FileReplace::SyncFolder(QFileInfo(archivePath).absolutePath());
    FileReplace::SyncFolder(QFileInfo(deleted.path).absolutePath());
    return BringBack::Done;
}

// Names are relative to `folder`, with three parts: history folder, archive, version. Copies and
// deleted archives are included, pending edits are not.
QStringList BackupNames(const QString &folder)
{
    QStringList names;
    const QString history = HistoryFolder(folder);
    const PathRules::FolderListing listing = PathRules::ReadFolder(history);
    for (const QString &archive : listing.names) {
        if (archive.startsWith(QLatin1Char('.')) || !PathRules::IsValidArchiveFileName(archive))
            continue;
        const std::vector<Entry> entries = readEntries(history + QLatin1Char('/') + archive, archive);
        for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) // oldest first
            names << kFolderName + QLatin1Char('/') + archive + QLatin1Char('/') + entry->version.fileName;
    }
    return names;
}

// Judges the form alone; the file need not exist. Exactly three parts are required, so a deeper or
// shallower path is refused.
bool IsBackupName(const QString &name)
{
    const QStringList parts = name.split(QLatin1Char('/'));
    Version version;
    return parts.size() == 3 && parts.at(0) == kFolderName && PathRules::IsValidArchiveFileName(parts.at(1))
        && ParseVersionName(parts.at(2), &version);
}

// Expects a name of the form IsBackupName accepts and takes its middle part as the archive. Makes
// the folders only; the file itself is left to the caller.
bool PrepareRestore(const QString &folder, const QString &name, QString *reason)
{
    const QString archive = QDir(folder).filePath(name.section(QLatin1Char('/'), 1, 1));
    return ensureVersionsFolder(archive, reason);
}

// Returns a free path, or an empty string with a reason. No file is created, so the name is not
// reserved until the caller writes it.
QString NewVersionPath(const QString &target, QString *reason)
{
    if (!ensureVersionsFolder(target, reason))
        return QString();
    const QString folder = VersionsFolder(target);
    qint64 micros = nextMicros(readEntries(folder, QFileInfo(target).fileName()));
    QString path = versionPath(folder, micros, QString());
    while (statOf(path).exists)
        path = versionPath(folder, ++micros, QString());
    return path;
}

QString NewPendingEditPath(const QString &archivePath, QString *reason)
{
    QString path = NewVersionPath(historyFileOf(archivePath), reason);
    if (path.isEmpty())
        return path;
    // The mark is put in before the extension: a path ending in "Z.kvn" becomes one ending in
    // "Z.pending.kvn".
    path.chop(PathRules::kArchiveExtension.size());
    return path + kPendingMark + PathRules::kArchiveExtension;
}

QList<Version> PendingEdits(const QString &archivePath)
{
    const QString file = historyFileOf(archivePath);
    const QString folder = VersionsFolder(file);
    const QString suffix = kPendingMark + PathRules::kArchiveExtension;
    QList<Version> pending;
    for (const QString &name : PathRules::ReadFolder(folder).names) {
        if (!name.endsWith(suffix))
            continue;
        // Its name is a version's name with the mark: the time it was kept.
        Version edit;
        // The pending suffix is exchanged for the plain extension, so that ParseVersionName can
        // read the stamp. A name with a second mark, such as "Z.copy.pending.kvn", would parse as
        // a copy and is refused.
        if (!ParseVersionName(name.chopped(suffix.size()) + PathRules::kArchiveExtension, &edit) || edit.copied
            || edit.deleted)
            continue;
        edit.path = folder + QLatin1Char('/') + name;
        edit.archiveName = QFileInfo(file).fileName();
        // Parsing stored the shortened name; the real one replaces it, so that fileName and path
        // agree.
        edit.fileName = name;
        const FileId id = statOf(edit.path);
        if (!id.regular)
            continue;
        edit.size = id.size;
        pending << edit;
    }
    std::sort(pending.begin(), pending.end(),
              [](const Version &a, const Version &b) { return a.fileName > b.fileName; });
    return pending;
}

// Decides from its arguments alone, touching neither files nor clock. The result has one flag for
// each entry, in the same order. Age is judged first, then the limits of count and size take more
// from what is left.
std::vector<bool> ToRemove(const std::vector<PruneEntry> &newestFirst, qint64 now, qint64 archiveSize,
                           bool archiveExists, const Policy &policy)
{
    const size_t count = newestFirst.size();
    std::vector<bool> remove(count, false);
    if (count == 0)
        return remove;
    const qint64 deletedFor = qint64(policy.deletedDays) * kDayMs;
    // An archive deleted and not there again, whose time is up: all of it goes.
    if (!archiveExists && newestFirst.front().deleted && now - newestFirst.front().time > deletedFor) {
        remove.assign(count, true);
        return remove;
    }

    const qint64 allFor = qint64(policy.allHours) * kHourMs;
    const qint64 dailyFor = qint64(policy.dailyDays) * kDayMs;
    const int nowMonth = monthIndex(now);
    // The first entry of a day or month claims it and later ones find it taken. As the input runs
    // newest first, the newest of each period stays.
    std::set<qint64> days;
    std::set<int> months;
    for (size_t n = 0; n < count; ++n) {
        const PruneEntry &entry = newestFirst[n];
        // A version can be stamped ahead of the clock once that has been set back; it then counts
        // as brand new instead of having a negative age.
        const qint64 age = std::max<qint64>(0, now - entry.time);
        if (entry.deleted) {
            // A deleted archive is judged by its own term and claims no day or month, so it pushes
            // out no ordinary version.
            remove[n] = age > deletedFor;
            continue;
        }
        if (age <= allFor)
            continue;
        if (age <= dailyFor) {
            // Days are those of UTC. Versions from 20:00 and 05:00 of day 10 both divide to 10:
            // the one from 20:00 comes first and stays, the other goes.
            remove[n] = !days.insert(entry.time / kDayMs).second;
            continue;
        }
        const int month = monthIndex(entry.time);
        // Counts calendar months, the present one included. With monthlyMonths = 3 in March 2024
        // (24290), January (24288) is 2 back and may stay, December (24287) is 3 back and goes.
        if (nowMonth - month < policy.monthlyMonths) {
            remove[n] = !months.insert(month).second;
            continue;
        }
        remove[n] = true;
    }

    // The limits of count and size take the oldest versions first, never the newest one
    // and never a deleted archive within its time (which counts as no version).
    size_t newest = count;
    // Finds the newest ordinary version, which the two limits below leave alone. The age rules
    // above have no such exception. With only deleted entries, `newest` stays at `count` and
    // matches none.
    for (size_t n = 0; n < count; ++n) {
        if (!newestFirst[n].deleted) {
            newest = n;
            break;
        }
    }
    auto kept = [&remove, &newestFirst, count] {
        size_t total = 0;
        for (size_t n = 0; n < count; ++n)
            total += remove[n] || newestFirst[n].deleted ? 0 : 1;
        return total;
    };
    if (policy.maxVersions > 0) {
        size_t left = kept();
        // Counts down from the oldest; the test comes before the decrement, so the unsigned index
        // ends cleanly at 0. With four versions left and a maximum of 2, entries 3 and 2 go. A
        // maximum of 0 or less means no limit.
        for (size_t n = count; n-- > 0 && left > size_t(policy.maxVersions);) {
            if (remove[n] || newestFirst[n].deleted || n == newest)
                continue;
            remove[n] = true;
            --left;
        }
    }
    if (policy.maxSizeTimes > 0) {
        const qint64 limit = qint64(policy.maxSizeTimes) * archiveSize;
        qint64 total = 0;
        // Deleted archives add to the total though the loop below cannot take them. With
        // maxSizeTimes = 3 and an archive of 10 bytes the limit is 30: three versions of 12 make
        // 36, the oldest goes, and 24 remain.
        for (size_t n = 0; n < count; ++n)
            total += remove[n] ? 0 : newestFirst[n].size;
        for (size_t n = count; n-- > 0 && total > limit;) {
            if (remove[n] || newestFirst[n].deleted || n == newest)
                continue;
            remove[n] = true;
            total -= newestFirst[n].size;
        }
    }
    return remove;
}

void SetHardLinks(bool allowed)
{
    const QMutexLocker locker(&seams().mutex);
    seams().hardLinks = allowed;
}

// An empty function switches the hook off. The hook runs on the thread that called KeepReplaced,
// after the version is kept and before the caller replaces the archive.
void SetStepHook(std::function<void(Step step, const QString &path)> hook)
{
    const QMutexLocker locker(&seams().mutex);
    seams().stepHook = std::move(hook);
}

} // namespace ArchiveHistory

#include "core/store/FolderJournal.h"

#include "core/archive/PathRules.h"
#include "core/store/ArchiveHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace FolderJournal {

namespace {

const QByteArray kCommit = "commit";
const QString kJournalTag = QStringLiteral("journal");
const QString kSimulatedFailure = QStringLiteral("Simulated failure");

// Scratch files a killed run may have left in the working folder, by their names.
const QRegularExpression &scratchName()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.(.*\\.)?(%1|%2|%3)-[a-z0-9]{6}$")
                                                .arg(kRestoreTag, kRekeyTag, kJournalTag));
    return pattern;
}

// ---- The journal -----------------------------------------------------------------------
// Written once every checked scratch file has its hidden name and is on the disk: each is
// to take its target's place. "commit", then one line per file: the scratch file's path
// and its target's, percent-encoded, and "keep" where the file replaced is kept in its
// archive's history first. Anything else is no journal of ours to finish.

const QByteArray kKeepMark = "keep";

struct Move
{
    QString scratch;
    QString target;
    bool keep = false;
};

// Writes the journal into `journal`, a scratch file of the folder under a hidden name
// (not yet synced: it goes to the disk with the scratch files it lists, and then takes
// the journal's name).
bool prepareJournal(FileReplace::ScratchFile &journal, const QString &folder, const std::vector<Move> &moves,
                    bool allowUnnamed, QString *reason)
{
    QByteArray text = kCommit + '\n';
    for (const Move &move : moves)
        text += move.scratch.toUtf8().toPercentEncoding() + ' ' + move.target.toUtf8().toPercentEncoding()
            + (move.keep ? ' ' + kKeepMark : QByteArray()) + '\n';
    if (!journal.Create(folder, kName, kJournalTag, allowUnnamed, reason))
        return false;
    if (!FileReplace::WriteAll(journal.Device(), text.constData(), text.size())) {
        *reason = journal.Device().errorString();
        return false;
    }
    return journal.Link(reason);
}

bool readJournal(const QString &path, QByteArray *state, std::vector<Move> *moves)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    *state = lines.value(0);
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QList<QByteArray> fields = lines.at(n).split(' ');
        if (fields.size() != 2 && (fields.size() != 3 || fields.at(2) != kKeepMark))
            continue;
        moves->push_back(Move{QString::fromUtf8(QByteArray::fromPercentEncoding(fields.at(0))),
                              QString::fromUtf8(QByteArray::fromPercentEncoding(fields.at(1))), fields.size() == 3});
    }
    return true;
}

// Puts each scratch file that is still there in its target's place; false at the first
// that cannot be (the journal then stays for the next try).
bool commitMoves(const std::vector<Move> &moves, const ReplaceCheck &mayReplace, int *failed, QString *reason)
{
    QSet<QString> folders;
    for (size_t n = 0; n < moves.size(); ++n) {
        const Move &move = moves[n];
        if (mayReplace && !mayReplace(move.target)) {
            *failed = int(n);
            *reason = kSimulatedFailure;
            return false;
        }
        const bool pending = QFileInfo::exists(move.scratch) || QFileInfo(move.scratch).isSymLink();
        if (move.keep && pending)
            ArchiveHistory::KeepReplaced(move.target);
        if (!FileReplace::ReplaceFile(move.scratch, move.target, reason, false)) {
            // A scratch file that is gone took its place before the run was stopped.
            if (!QFileInfo::exists(move.scratch) && !QFileInfo(move.scratch).isSymLink())
                continue;
            *failed = int(n);
            return false;
        }
        folders.insert(QFileInfo(move.target).absolutePath());
    }
    for (const QString &folder : std::as_const(folders))
        FileReplace::SyncFolder(folder);
    for (const Move &move : moves) {
        if (move.keep)
            ArchiveHistory::Prune(move.target);
    }
    return true;
}

} // namespace

namespace {

// The folders this process holds: one handle with the flock on it per folder, and how many
// FolderLock objects hold it.
struct HeldFolder
{
    int handle = -1;
    int count = 0;
};

QMutex &heldMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<QString, HeldFolder> &heldFolders()
{
    static QHash<QString, HeldFolder> folders;
    return folders;
}

constexpr std::chrono::milliseconds kPollInterval{50};

std::atomic<qint64> writerWaitMs{0}; // the test seam's wait; 0: none set

} // namespace

FolderLock::FolderLock(const QString &folder, bool wait)
{
    Take(folder, std::chrono::milliseconds(0), wait);
}

FolderLock::FolderLock(const QString &folder, std::chrono::milliseconds timeout)
{
    Take(folder, timeout, false);
}

void FolderLock::Take(const QString &folder, std::chrono::milliseconds timeout, bool blocking)
{
#if defined(Q_OS_UNIX)
    const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return;
    struct stat info {};
    if (::fstat(handle, &info) != 0) {
        ::close(handle);
        return;
    }
    // The folder itself, whatever path names it.
    const QString key = QStringLiteral("%1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
    {
        const QMutexLocker locker(&heldMutex());
        auto held = heldFolders().find(key);
        if (held != heldFolders().end()) {
            ++held->count;
            ::close(handle);
            m_key = key;
            m_held = true;
            return;
        }
    }
    bool locked = false;
    if (blocking) {
        int rc;
        do
            rc = ::flock(handle, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        locked = rc == 0;
    } else {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            if (::flock(handle, LOCK_EX | LOCK_NB) == 0) {
                locked = true;
                break;
            }
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                break;
            m_busy = true;
            const std::chrono::milliseconds left = timeout - std::chrono::milliseconds(waited.elapsed());
            if (left <= std::chrono::milliseconds(0))
                break;
            QThread::msleep(quint64(std::min(left, kPollInterval).count()));
        }
    }
    if (!locked) {
        ::close(handle);
        return;
    }
    m_busy = false;
    const QMutexLocker locker(&heldMutex());
    heldFolders().insert(key, HeldFolder{handle, 1});
    m_key = key;
    m_held = true;
#else
    Q_UNUSED(folder);
    Q_UNUSED(timeout);
    Q_UNUSED(blocking);
    m_held = true;
#endif
}

FolderLock::~FolderLock()
{
#if defined(Q_OS_UNIX)
    if (!m_held)
        return;
    const QMutexLocker locker(&heldMutex());
    auto held = heldFolders().find(m_key);
    if (held == heldFolders().end() || --held->count > 0)
        return;
    ::close(held->handle);
    heldFolders().erase(held);
#endif
}

namespace {

// Whether the entry `path` itself (not what a link leads to) is a regular file of the user.
bool isOwnRegularFile(const QString &path)
{
#if defined(Q_OS_UNIX)
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode)
        && status.st_uid == ::geteuid();
#else
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
#endif
}

} // namespace
std::chrono::milliseconds WriterWait(std::chrono::milliseconds usual)
{
    const qint64 set = writerWaitMs.load();
    return set > 0 ? std::chrono::milliseconds(set) : usual;
}

void SetWriterWait(std::chrono::milliseconds wait)
{
    writerWaitMs.store(qint64(wait.count()));
}

namespace {

// Removes the hidden files of the folder read in `listing` whose names match one of
// `patterns`, and takes them out of the listing.
void removeMatching(const QString &folder, std::initializer_list<const QRegularExpression *> patterns,
                    PathRules::FolderListing &listing)
{
    const QDir dir(folder);
    QStringList &names = listing.names;
    qsizetype kept = 0;
    for (qsizetype n = 0; n < names.size(); ++n) {
        const QString &name = names.at(n);
        const bool matches = name.startsWith(QLatin1Char('.'))
            && std::any_of(patterns.begin(), patterns.end(),
                           [&name](const QRegularExpression *pattern) { return pattern->match(name).hasMatch(); });
        const QString path = matches ? dir.filePath(name) : QString();
        if (matches && isOwnRegularFile(path) && QFile::remove(path))
            continue;
        if (kept != n) {
            names[kept] = std::move(names[n]);
            listing.kinds[size_t(kept)] = listing.kinds[size_t(n)];
        }
        ++kept;
    }
    names.resize(kept);
    listing.kinds.resize(size_t(kept));
}

} // namespace

void RemoveMatching(const QString &folder, const QRegularExpression &pattern)
{
    // Read straight from the folder: this runs at every start, in folders of thousands.
    PathRules::FolderListing listing = PathRules::ReadFolder(folder);
    removeMatching(folder, {&pattern}, listing);
}

QRegularExpression SaveScratchName(const QString &fileName)
{
    // Any archive: a name with the archive extension in any case (kvn writes "B.KVN" too).
    const QString name =
        fileName.isEmpty() ? QStringLiteral(".+\\.[kK][vV][nN]") : QRegularExpression::escape(fileName);
    return QRegularExpression(QStringLiteral("^\\.%1\\.%2-[a-z0-9]{6}$").arg(name, kSaveTag));
}

void RemoveSaveLeftovers(const QString &folder, const QString &fileName)
{
    const FolderLock lock(folder, false);
    if (lock.held())
        RemoveMatching(folder, SaveScratchName(fileName));
}

void FinishIfFree(const QString &folder, const ReplaceCheck &mayReplace, PathRules::FolderListing *after)
{
    const FolderLock lock(folder, false);
    if (lock.held())
        Finish(folder, mayReplace, after);
    else if (after)
        *after = PathRules::ReadFolder(folder);
}

namespace {

// The journal's part of Finish: false when the journal is still to be done (next time).
bool finishJournal(const QString &folder, const ReplaceCheck &mayReplace)
{
    const QString journalPath = QDir(folder).filePath(kName);
    if (!QFileInfo::exists(journalPath))
        return true;
    QByteArray state;
    std::vector<Move> moves;
    if (!readJournal(journalPath, &state, &moves))
        return false;
    if (state == kCommit) {
        int failed = -1;
        QString reason;
        if (!commitMoves(moves, mayReplace, &failed, &reason))
            return false; // tried again next time
    } else {
        for (const Move &move : moves)
            QFile::remove(move.scratch);
    }
    QFile::remove(journalPath);
    FileReplace::SyncFolder(folder);
    return true;
}

} // namespace

void Finish(const QString &folder, const ReplaceCheck &mayReplace, PathRules::FolderListing *after)
{
    const bool done = finishJournal(folder, mayReplace);
    if (!done && !after)
        return;
    // The folder is read once, after the journal's files are in place, for both kinds of
    // scratch file and for the caller.
    PathRules::FolderListing listing = PathRules::ReadFolder(folder);
    if (done) {
        const QRegularExpression saveScratch = SaveScratchName();
        removeMatching(folder, {&scratchName(), &saveScratch}, listing);
    }
    if (after)
        *after = std::move(listing);
}

CommitResult Batch::Commit(const ReplaceCheck &mayReplace)
{
    CommitResult result;
    auto fail = [&result](CommitResult::Stage stage, int index, const QString &file, const QString &reason) {
        result.stage = stage;
        result.index = index;
        result.file = file;
        result.reason = reason;
        return result;
    };

    // The scratch files get hidden names (a run killed now leaves them to the next one's
    // clean-up), and so does the journal that lists them; all go to the disk in one sync.
    // Only then does the journal take its name, and each scratch file its target's place.
    std::vector<Move> moves;
    QStringList named;
    QString reason;
    for (size_t n = 0; n < m_scratchFiles.size(); ++n) {
        const QString &target = m_targets.at(qsizetype(n));
        if (!m_scratchFiles[n]->Link(&reason))
            return fail(CommitResult::NotStarted, int(n), target, reason);
        moves.push_back(Move{m_scratchFiles[n]->NamedPath(), target, m_keep[n]});
        named << moves.back().scratch;
    }
    const QString journalPath = QDir(m_folder).filePath(kName);
    FileReplace::ScratchFile journal;
    if (!prepareJournal(journal, m_folder, moves, m_allowUnnamed, &reason))
        return fail(CommitResult::NotStarted, -1, journalPath, reason);
    named << journal.NamedPath();
    if (!FileReplace::SyncFilesToDisk(named, &reason))
        return fail(CommitResult::NotStarted, -1, m_folder, reason);
    if (!journal.Replace(journalPath, &reason))
        return fail(CommitResult::NotStarted, -1, journalPath, reason);
    for (const std::unique_ptr<FileReplace::ScratchFile> &scratch : m_scratchFiles) {
        scratch->Device().close();
        scratch->Keep(); // the journal has it now
    }
    int failed = -1;
    if (!commitMoves(moves, mayReplace, &failed, &reason)) {
        // Those in place are told; the journal has the others put in place next time.
        result.placed.resize(moves.size());
        for (size_t n = 0; n < moves.size(); ++n)
            result.placed[n] = !QFileInfo::exists(moves[n].scratch);
        return fail(CommitResult::Stopped, failed, moves[size_t(failed)].target, reason);
    }
    // The journal's removal need not reach the disk at once: should it come back after a
    // power cut, every file it lists is in place already, and the next start only removes it.
    QFile::remove(journalPath);
    return result;
}

Batch::Batch(const QString &folder, const QString &tag, bool allowUnnamed)
    : m_folder(folder)
    , m_tag(tag)
    , m_allowUnnamed(allowUnnamed)
    , m_canonicalFolder(QFileInfo(QDir(folder).absolutePath()).canonicalFilePath())
{
}

QString Batch::Target(const QString &name, QString *reason, bool *isLink) const
{
    if (m_canonicalFolder.isEmpty())
        return FileReplace::ResolveTarget(QDir(m_folder).filePath(name), reason);
    return FileReplace::ResolveTargetIn(m_canonicalFolder, name, reason, isLink);
}

FileReplace::ScratchFile *Batch::Add(const QString &target, QString *reason, bool keepReplaced)
{
    const QFileInfo targetInfo(target);
    auto scratch = std::make_unique<FileReplace::ScratchFile>();
    if (!scratch->Create(targetInfo.absolutePath(), targetInfo.fileName(), m_tag, m_allowUnnamed, reason))
        return nullptr;
    if (targetInfo.exists())
        scratch->Device().setPermissions(targetInfo.permissions());
    m_scratchFiles.push_back(std::move(scratch));
    m_targets << target;
    m_keep.push_back(keepReplaced);
    return m_scratchFiles.back().get();
}

void Batch::Drop(size_t index)
{
    if (index >= m_scratchFiles.size())
        return;
    m_scratchFiles.erase(m_scratchFiles.begin() + qsizetype(index));
    m_targets.removeAt(qsizetype(index));
    m_keep.erase(m_keep.begin() + qsizetype(index));
}

} // namespace FolderJournal

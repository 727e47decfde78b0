#pragma once
#include "core/store/FileReplace.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace PathRules {
struct FolderListing;
}

// Puts many finished files of one working folder in place as one step that a kill cannot
// leave half done. Every new file is first written, checked and given a hidden scratch
// name beside the file it replaces; a journal that lists them goes to the disk with
// them, and only then does each take its target's place. A run stopped from the journal
// on is finished by the next run in the folder or the next start of the program
// (Finish); one stopped before it changed nothing, and its scratch files are removed.
// Restoring a backup and changing the password of a folder's archives both use it.
namespace FolderJournal {

// The journal's name in the working folder (kept as the first user of it, the restore,
// named it, so that a journal left by an older copy of the program is still finished).
inline const QString kName = QStringLiteral(".Tessaveldrimoor.restore");

// Scratch files of the folder's users: ".NAME.TAG-XXXXXX" (FileReplace::HiddenPrefix) with
// one of these tags. Any such file that no run holds is a killed run's and is removed.
inline const QString kRestoreTag = QStringLiteral("restore");
inline const QString kRekeyTag = QStringLiteral("rekey");
// The scratch file of a single save (ArchiveFile::Write): ".NAME.kvn.tmp-XXXXXX". Where
// the system gives unnamed files it has a name only for the moment between taking one and
// replacing its archive; a save killed in that moment, or one on a system without unnamed
// files, leaves it to whoever writes into the folder next.
inline const QString kSaveTag = QStringLiteral("tmp");

// Holds the working folder for one writer: every path that replaces or removes archives of
// a folder (a save, a delete or rename, a change of password, a restore) holds it while it
// writes, so that a second writer waits its turn and the clean-up at start in another
// instance does not take a run's scratch files for a killed one's. It is an advisory lock on
// the folder itself, so no lock file shows anywhere; it goes with the process, however it
// ends. Readers take none: every replacement is atomic.
//
// Within one process the lock is re-entrant: a writer that holds a folder (a save that goes
// on to change the password of the folder's other archives) takes it again at once, and the
// folder is let go when the last holder goes. Two holders in one process are never held
// apart, so one process writes a folder from one thread.
class FolderLock
{
public:
    // wait: block until the folder is free; otherwise try once.
    FolderLock(const QString &folder, bool wait);
    // Tries until the folder is free or `timeout` has passed.
    FolderLock(const QString &folder, std::chrono::milliseconds timeout);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    bool held() const { return m_held; }
    // Not held because another writer holds the folder (not because it cannot be opened).
    bool busy() const { return m_busy; }

private:
    void Take(const QString &folder, std::chrono::milliseconds timeout, bool blocking);

    QString m_key; // the folder's identity among the process's held folders
    bool m_held = false;
    bool m_busy = false;
};

// How long a writer waits for a folder that another writer holds before it says so (the
// window then offers to wait again, kvn gives up): `usual`, the caller's own wait, unless a
// test has set a shorter one.
std::chrono::milliseconds WriterWait(std::chrono::milliseconds usual);
// Test seam: every writer's wait; zero restores the usual ones.
void SetWriterWait(std::chrono::milliseconds wait);

// Test seam and fault injection: asked before each file takes its target's place; false
// makes that step fail as a file error would.
using ReplaceCheck = std::function<bool(const QString &target)>;

// The test seams of a run that uses the journal, for its own steps `Step` (one of which is
// `Step::Replace`): a fault hook, asked before each step with the path concerned (false
// makes the step fail as a file error would), and whether scratch files may be unnamed.
template <typename Step>
struct TestSeams
{
    std::function<bool(Step step, const QString &path)> faultHook;
    bool unnamedScratchFiles = true;

    bool Passes(Step step, const QString &path) const { return !faultHook || faultHook(step, path); }
    // The fault hook's say on each file that takes its place.
    ReplaceCheck ReplaceChecks() const
    {
        if (!faultHook)
            return {};
        return [this](const QString &target) { return Passes(Step::Replace, target); };
    }
};

// Removes the hidden files of `folder` whose names match `pattern` (scratch files): only
// regular files of the user's own, never a link or another user's file.
void RemoveMatching(const QString &folder, const QRegularExpression &pattern);

// The names of the scratch files that saves of the archive `fileName` leave behind when
// they are killed (kSaveTag); with an empty `fileName`, those of any archive.
QRegularExpression SaveScratchName(const QString &fileName = QString());

// Removes what killed saves of the archive `fileName` of `folder` left, when no writer
// holds the folder (a writer's scratch file is never taken for a killed one's).
void RemoveSaveLeftovers(const QString &folder, const QString &fileName);

// Finishes a run interrupted while it put files in place, or drops one stopped just
// before, then removes the scratch files killed runs left. The caller holds the lock.
// `after`, when given, receives the folder's names as they are afterwards: the folder is
// read once for the clean-up and the caller.
void Finish(const QString &folder, const ReplaceCheck &mayReplace = {}, PathRules::FolderListing *after = nullptr);

// The same for a caller that holds no lock: done only when no writer holds the folder
// (one that does is at work there and finishes what is its own; `after` then is simply the
// folder as read). What every start of the program and every kvn command does first in the
// folders it works in.
void FinishIfFree(const QString &folder, const ReplaceCheck &mayReplace = {},
                  PathRules::FolderListing *after = nullptr);

// What Batch::Commit did.
struct CommitResult
{
    enum Stage {
        Done,       // every file is in place
        NotStarted, // nothing of the folder changed
        Stopped,    // the journal is in place: the files not yet placed follow at the next run or start
    };
    Stage stage = Done;
    int index = -1;        // the file concerned (an index into the scratch files), -1 for the journal
    QString file;          // the path concerned
    QString reason;        // why it failed
    std::vector<bool> placed; // after Stopped: which files took their target's place
    bool ok() const { return stage == Done; }
    // Whether the file of index `n` took its target's place.
    bool Placed(size_t n) const { return ok() || (n < placed.size() && placed[n]); }
};

// The files one run puts in place in a folder, gathered until Commit: for each name of the
// folder the file it stands for, and a scratch file beside that file which the run fills
// and checks. Scratch files not committed go with it. The caller holds the lock.
class Batch
{
public:
    // tag: kRestoreTag or kRekeyTag; allowUnnamed: whether the scratch files and the
    // journal may be unnamed files first.
    Batch(const QString &folder, const QString &tag, bool allowUnnamed);

    // The file the name `name` of the folder stands for: itself, or the end of the links
    // that start at it. Empty, with the reason, when the links loop. `isLink` (when given)
    // tells whether the name itself is a symbolic link.
    QString Target(const QString &name, QString *reason, bool *isLink = nullptr) const;

    // A new scratch file to take the place of `target` (from Target), beside it, with its
    // permissions where it exists already. Null, with the reason, when it cannot be created.
    // keepReplaced: the file it replaces is kept in its archive's history (ArchiveHistory)
    // just before, and that history is thinned after the run.
    FileReplace::ScratchFile *Add(const QString &target, QString *reason, bool keepReplaced = false);
    // Takes the scratch file of index `index` out again (it is removed); the later ones
    // move up by one.
    void Drop(size_t index);

    // Puts each scratch file added (complete and checked, still open or closed) in place of
    // its target, as described at the top; the result's indexes are those of Add.
    CommitResult Commit(const ReplaceCheck &mayReplace = {});

private:
    QString m_folder;
    QString m_tag;
    bool m_allowUnnamed;
    QString m_canonicalFolder;
    std::vector<std::unique_ptr<FileReplace::ScratchFile>> m_scratchFiles;
    QStringList m_targets;
    std::vector<bool> m_keep;
};

} // namespace FolderJournal

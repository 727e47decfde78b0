#pragma once
#include "core/store/FileReplace.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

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

// Holds the working folder for one run, so that a second one (or the clean-up at start in
// another instance) does not take its scratch files for a killed one's. The lock goes with
// the process, however it ends.
class FolderLock
{
public:
    FolderLock(const QString &folder, bool wait);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    bool held() const { return m_held; }

private:
    int m_handle = -1;
    bool m_held = false;
};

// Test seam and fault injection: asked before each file takes its target's place; false
// makes that step fail as a file error would.
using ReplaceCheck = std::function<bool(const QString &target)>;

// Removes the hidden files of `folder` whose names match `pattern` (scratch files).
void RemoveMatching(const QString &folder, const QRegularExpression &pattern);

// Finishes a run interrupted while it put files in place, or drops one stopped just
// before, then removes the scratch files killed runs left. The caller holds the lock.
void Finish(const QString &folder, const ReplaceCheck &mayReplace = {});

// What Commit did.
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
};

// Puts each scratch file (complete and checked, still open or closed) in place of the
// target of the same index, as described above. The caller holds the lock. allowUnnamed:
// whether the journal may be written as an unnamed file first.
CommitResult Commit(const QString &folder, const std::vector<std::unique_ptr<FileReplace::ScratchFile>> &scratchFiles,
                    const QStringList &targets, bool allowUnnamed, const ReplaceCheck &mayReplace = {});

} // namespace FolderJournal

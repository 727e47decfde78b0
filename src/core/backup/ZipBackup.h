#pragma once
#include "core/store/ArchiveFile.h"
#include <QString>
#include <QList>
#include <QStringList>
#include <functional>

namespace PathRules {
struct FolderListing;
}

// Backup of the archives of a working folder into one ZIP file, and restore from it.
// Plain code, no window and no message box: the main window's Backup and Restore and the
// command-line tool both use it.
//
// The archives travel as they are on disk, still enciphered, each under its bare file
// name. Only what passes the archive reader's own structure check (the part that needs no
// password) goes into a backup or comes out of one. Neither direction ever leaves a
// damaged file behind: a backup is written into a scratch file, read back and checked
// before it replaces the previous one; a restore checks and unpacks every entry to a
// scratch file before any archive is replaced, and then puts them all in place under a
// journal, so that one interrupted is finished by the next restore or the next start.
// Files are streamed through one buffer, however large an archive is.
namespace ZipBackup {

// The backup file's name, always the same, in the folder the user chooses.
inline const QString kFileName = QStringLiteral("Tessaveldrimoor.ZIP");
QString BackupPath(const QString &folder);

// ---- Backup ---------------------------------------------------------------------------

enum class BackupFailure {
    None,
    NothingToSave, // no file to save (empty files are no archives and are left out)
    CannotCreate,  // the temporary ZIP file cannot be created in the chosen folder
    CannotAdd,     // an archive cannot be read, or the ZIP library failed while adding it
    CheckFailed,   // the ZIP file written does not read back as written
    CannotReplace, // the finished ZIP file cannot take the place of the previous one
};

// The code shown in "Error performing backup : %1" for a failure that has no code of the
// ZIP library: nothing to save, or the ZIP file cannot be created or put in place.
inline constexpr int kCodeNotCreated = 2;

// A file of the working folder that a backup leaves out, and why.
struct LeftOut
{
    enum class Reason { NotRegularFile, NotArchive, Damaged, TooLarge };
    QString name;
    Reason reason = Reason::NotArchive;
    ArchiveFile::Code code = ArchiveFile::Code::Ok; // the reader's code (204, 202, 205) for NotArchive and Damaged
};

struct BackupResult
{
    BackupFailure failure = BackupFailure::None;
    QList<LeftOut> leftOut; // files that are no archive, or damaged ones; the backup holds the others
    int code = 0;      // kCodeNotCreated, or the ZIP library's code (negative)
    QString file;      // the file concerned, if any
    QString errorText; // description of a failed file operation, naming the file
    bool ok() const { return failure == BackupFailure::None; }
    QString CodeText() const; // the code as the user sees it ("02", "-1", ...)
};

// Writes `zipPath` with one entry per file of `folder` named in `names` (empty names
// skipped), stored under that name and deflated: a bare archive file name, or a path of
// the archives' history (ArchiveHistory::BackupNames) for a backup with it. Only regular files that pass the
// archive structure check are saved; the others are named in leftOut (with none left,
// NothingToSave). The previous file at `zipPath` stays byte for byte unless the new one
// is complete and checked.
BackupResult Backup(const QString &folder, const QStringList &names, const QString &zipPath);

// ---- Restore --------------------------------------------------------------------------

enum class RestoreFailure {
    None,
    CannotOpen,    // the backup file cannot be opened for reading
    NotZip,        // not a ZIP file, or a truncated one
    NoEntries,     // a ZIP file without entries
    BadName,       // an entry whose name is no archive file name (a path, "..", a drive...)
    DuplicateName, // two entries of the same name
    NotRegularFile, // an entry that is a symbolic link, a folder or another special file
    Encrypted,     // a password-protected entry (the archives are enciphered already)
    UnknownMethod, // an entry packed with a method other than stored or deflate (code: the method)
    TooLarge,      // an entry larger than the largest archive
    Damaged,       // an entry whose data does not match its sizes and CRC
    NotArchive,    // an entry that unpacks whole but fails the archive structure check (code: 204, 202, 205)
    CannotWrite,   // the working folder cannot take a file
};

struct RestoreResult
{
    RestoreFailure failure = RestoreFailure::None;
    QString entry;        // the entry concerned, if any
    int code = 0;         // the ZIP library's code, where it gave one
    QString errorText;    // description of a failed file operation, naming the file
    QStringList names;    // every entry's file name, in the order of the ZIP file
    QStringList replaced; // restored entries that replaced a file of the working folder
    QStringList added;    // restored entries that were new to it
    QStringList versions; // restored files of the archives' history (a backup made with it)
    bool ok() const { return failure == RestoreFailure::None; }
};

// What a restore would bring back, from the ZIP file's directory alone: the entries'
// names, checked as Restore checks them. Nothing is written.
RestoreResult ReadContents(const QString &zipPath);

// Whether restoring into `path` replaces something there (a file, or a link, even one
// that leads nowhere) rather than adding a new archive.
bool WouldReplace(const QString &path);

// Whether there is a backup file at `zipPath` that can be opened (it may still prove not to
// be a ZIP file). Never waits, whatever the file is. False with the reason otherwise.
bool BackupFileOpens(const QString &zipPath, QString *reason);

// Brings every entry of `zipPath` into `folder`. First the whole ZIP file is checked and
// each entry unpacked to a scratch file and checked; only when all are good do they take
// the place of the files of their names, under a journal in the folder. An archive that
// is a symbolic link has the file it leads to replaced; the link stays. On a failure
// before that step nothing of the folder has changed; should that step itself fail
// midway, the files named in `replaced` and `added` are already the backup's and the
// journal has the rest done by the next restore or start (FinishInterruptedRestore).
RestoreResult Restore(const QString &zipPath, const QString &folder);

// Finishes a restore into `folder` that was interrupted while it put the archives in place
// (every archive then is the backup's), or undoes one interrupted just before (every
// archive stays the old one) or a change of password the same way, and removes the scratch
// files that killed restores, password changes and saves left, and thins the archives'
// history (ArchiveHistory::PruneFolder). Does nothing while another
// writer holds the folder. Run by every restore and at start. `after`, when given,
// receives the folder's names as they are afterwards (FolderJournal::FinishIfFree).
void FinishInterruptedRestore(const QString &folder, PathRules::FolderListing *after = nullptr);

// Test seam: when set, it is called before each of these steps with the file concerned;
// returning false makes the step fail as a file error would.
enum class Step { ReadSource, CreateTemporary, Check, Replace };
void SetFaultHook(std::function<bool(Step step, const QString &path)> hook);
// Test seam: false makes backup and restore use named scratch files, as on systems
// without unnamed files. Default true.
void SetUnnamedScratchFiles(bool allowed);

} // namespace ZipBackup

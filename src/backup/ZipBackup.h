#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// Backup of the archives of a working folder into one ZIP file, and restore from it.
// Plain code, no window and no message box: the main window's Backup and Restore and the
// command-line tool both use it.
//
// The archives travel as they are on disk, still enciphered, each under its bare file
// name. Neither direction ever leaves a damaged file behind: a backup is written under a
// temporary name, read back and checked before it replaces the previous one; a restore
// checks and unpacks every entry to a temporary file before any archive is replaced.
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

struct BackupResult
{
    BackupFailure failure = BackupFailure::None;
    int code = 0;      // kCodeNotCreated, or the ZIP library's code (negative)
    QString file;      // the file concerned, if any
    QString errorText; // description of a failed file operation, naming the file
    bool ok() const { return failure == BackupFailure::None; }
    QString CodeText() const; // the code as the user sees it ("02", "-1", ...)
};

// Writes `zipPath` with one entry per file of `folder` named in `names` (empty names
// skipped), stored under that bare name and deflated. The previous file at `zipPath`
// stays byte for byte unless the new one is complete and checked.
BackupResult Backup(const QString &folder, const QStringList &names, const QString &zipPath);

// ---- Restore --------------------------------------------------------------------------

enum class RestoreFailure {
    None,
    CannotOpen,    // the backup file cannot be opened for reading
    NotZip,        // not a ZIP file, or a truncated one
    NoEntries,     // a ZIP file without entries
    BadName,       // an entry whose name is no archive file name (a path, "..", a drive...)
    DuplicateName, // two entries of the same name
    Damaged,       // an entry that cannot be unpacked whole: wrong CRC, short, encrypted, empty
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
    bool ok() const { return failure == RestoreFailure::None; }
};

// What a restore would bring back, from the ZIP file's directory alone: the entries'
// names, checked as Restore checks them. Nothing is written.
RestoreResult ReadContents(const QString &zipPath);

// Whether restoring into `path` replaces something there (a file, or a link, even one
// that leads nowhere) rather than adding a new archive.
bool WouldReplace(const QString &path);

// Brings every entry of `zipPath` into `folder`. First the whole ZIP file is checked and
// each entry unpacked to a hidden temporary file in the folder; only when all are good
// does each take the place of the file of its name, in one step each. On a failure
// nothing of the folder has changed (should the last step itself fail midway, the files
// named in `replaced` and `added` are already the backup's, and no file is damaged).
RestoreResult Restore(const QString &zipPath, const QString &folder);

// Test seam: when set, it is called before each of these steps with the file concerned;
// returning false makes the step fail as a file error would.
enum class Step { ReadSource, CreateTemporary, Check, Replace };
void SetFaultHook(std::function<bool(Step step, const QString &path)> hook);

} // namespace ZipBackup

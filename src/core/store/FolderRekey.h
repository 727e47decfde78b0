#pragma once
#include "core/store/ArchiveFile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class CRandomRange;

// Changing the password of every archive of a folder that opens with the old one, all or
// nothing, and with it (or alone, under the same password) the version they are kept in.
// Plain code, no window and no message box: the main window and kvn use it.
//
// Each archive that opens with the old password (only archives that check their password
// can tell: version-1 archives are left out and named) is read, written under the new
// password into a scratch file beside it in the version it had or the version asked for
// (version 3: all of them under one new salt with the calibrated costs, or under the salt
// of an archive there whose keys for the new password are at hand), and read back with the
// new password and compared.
// Only when every one is written and checked do they all take their places (an archive that
// another program changed on disk since it was read is left out and named, never
// overwritten with a copy of its old text), under the folder's journal (FolderJournal): a run killed from
// there on is finished by the next start. Any failure before leaves every archive as it was.
namespace FolderRekey {

// A file of the folder that is left as it is although it might hold the old password.
struct LeftOut
{
    enum class Reason {
        Version1,   // a version-1 archive: any password opens it, so none can be checked
        NotArchive, // not an archive (code 204), or no regular file
        Damaged,    // the file ends inside the text or the marker (code 202 or 205), or a
                    // version-3 archive fails its check (206)
        CannotRead, // the file cannot be opened or read (errorText says why)
        ChangedMeanwhile, // another program replaced or wrote it after it was read: its
                          // new content is kept, under whatever password that program gave it
    };
    QString name; // the file name
    Reason reason = Reason::NotArchive;
    ArchiveFile::Code code = ArchiveFile::Code::Ok;
    QString errorText;
};

enum class Failure {
    None,
    NothingToChange, // no archive of the folder opens with the old password
    NoMemory,        // an archive's text does not fit in memory (code 201); nothing changed
    CannotWrite,     // a new archive could not be written, checked or put in place (code 101
                     // or 103); nothing changed
    ChangedMeanwhile, // every archive that opened was changed on disk by another program
                      // after it was read (each is left out and named); nothing changed
    Stopped,         // putting them in place stopped midway: those in `changed` have the new
                     // password, the next start of the program gives it to the others
    CannotOpen,      // RekeyFiles: an archive given opens with neither password (`code`: what
                     // reading it with the old one gave; errorText for 203); nothing changed
    Version1,        // RekeyFiles: an archive given is of version 1; nothing changed
};

struct Result
{
    Failure failure = Failure::None;
    QStringList changed;    // file names of the archives that now have the new password
    QList<LeftOut> leftOut; // files that may hold the old password and were not changed
    QStringList otherPassword; // archives that do not open with the old password (untouched)
    // A conversion under the same password: archives that open with it and have the
    // version asked already; they are not rewritten. When every archive that opens is
    // among them, the run succeeds with `changed` empty.
    QStringList unchanged;
    // A new password re-enciphers the archives' versions in their history too, and the edits
    // a lock kept pending there (in the same run, all or nothing, each keeping its time of
    // writing): how many, and those that open with neither password, left as
    // they are ("ARCHIVE.kvn/VERSION", see ArchiveHistory; SaveWithNewPassword names a
    // replaced file that did not open with the old password by its archive's name alone).
    int versionsChanged = 0;
    QStringList versionsLeftOut;
    QString file;           // the archive concerned by a failure (its file name)
    ArchiveFile::Code code = ArchiveFile::Code::Ok; // the archive code of a failure (201, 101, 103)
    QString errorText;      // description of the failed file operation, naming the file
    bool ok() const { return failure == Failure::None; }
};

// Changes the key of the archives "*.kvn" of `folder` that open with `oldKey` to `newKey`
// (a password or the default key). `format` Unknown keeps each archive's version;
// V2 or V3 writes every one in that version (with the same password as the old one, this
// converts the folder's archives of that password).
Result Rekey(const QString &folder, const ArchiveKey &oldKey, const ArchiveKey &newKey,
             const CRandomRange &random,
             ArchiveFile::FormatVersion format = ArchiveFile::FormatVersion::Unknown);

// Changes the password of the archives `paths` (as given; links are followed to the file
// they lead to) from `oldKey` to `newKey`, `format` as for Rekey. Each folder's
// archives are put in place under that folder's journal, as Rekey does, all or nothing: a run
// stopped midway is finished by the next run in the folder or the next start. An archive
// that opens with the new password already (one of a run that was stopped, given again) is
// left as it is and named in `unchanged`, so that running the same change again finishes
// it. Every other one must open with the old password and be able to check it; else nothing
// is changed. `changed`, `unchanged` and `file` hold the paths as given. Archives of several
// folders: each folder is all or nothing; should a later folder fail after an earlier one
// was changed, the failure is Stopped, and running the same change again finishes the rest.
Result RekeyFiles(const QStringList &paths, const ArchiveKey &oldKey, const ArchiveKey &newKey,
                  const CRandomRange &random,
             ArchiveFile::FormatVersion format = ArchiveFile::FormatVersion::Unknown);

// Saves `text` into the archive `path` under `newPassword` in `version` (2 or 3), when its
// password changes from `oldPassword`: in one all-or-nothing run under the folder's journal,
// the new archive, the file it replaces kept as its newest version (its text re-enciphered
// under the new password; a file that does not open with the old one is kept as it is and
// named in versionsLeftOut), and the archive's earlier versions re-enciphered. On success
// `changed` names the archive; a failure before the journal changes nothing.
Result SaveWithNewPassword(const QString &path, const ArchiveKey &oldPassword, const ArchiveKey &newPassword,
                           const QByteArray &text, const CRandomRange &random, ArchiveFile::FormatVersion version);

// Test seam: when set, it is called before each step with the archive concerned (its
// path); returning false makes the step fail as a file error would.
enum class Step { Write, Verify, Replace };
void SetFaultHook(std::function<bool(Step step, const QString &path)> hook);
// Test seam: false makes the run use named scratch files, as on systems without unnamed
// files. Default true.
void SetUnnamedScratchFiles(bool allowed);

} // namespace FolderRekey

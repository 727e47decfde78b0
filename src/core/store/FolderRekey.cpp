#include "core/store/FolderRekey.h"

#include "core/archive/PathRules.h"
#include "core/store/ArchiveFile.h"
#include "core/store/ArchiveHistory.h"
#include "core/store/FileReplace.h"
#include "core/store/FileStamp.h"
#include "core/store/FolderJournal.h"
#include "core/store/SecureWipe.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <sodium.h>

#include <map>
#include <memory>
#include <new>
#include <vector>

namespace FolderRekey {

namespace {

FolderJournal::TestSeams<Step> &seams()
{
    static FolderJournal::TestSeams<Step> seams;
    return seams;
}

const QString kSimulatedFailure = QStringLiteral("Simulated failure");
const QString kMismatch = QStringLiteral("The file written does not read back as written.");

// A text that is wiped when it goes.
struct Secret
{
    QByteArray bytes;
    ~Secret() { SecureWipe(bytes); }
};

// Writes the text under the new password in `version`: V2 or V3. A version-3 archive takes
// the salt and costs of `salt`, the same for all the archives of a folder (one derivation
// of the new password then opens them all, as it opens the archives the program saves there).
ArchiveFile::WriteResult writeVersion(QIODevice &device, ArchiveFile::FormatVersion version, const ArchiveKey &newPassword,
                                      const QByteArray &text, const CRandomRange &random,
                                      const ArchiveFile::KdfSalt &salt)
{
    if (version == ArchiveFile::FormatVersion::V3)
        return ArchiveFile::Write(device, newPassword, text, random, version, salt);
    return ArchiveFile::Write(device, newPassword, text, random, version);
}

// The salt and costs of the version-3 archives written into one folder under the new
// password, taken once per folder before any of its archives is replaced: those of an
// archive there that opens with the new password and whose keys are at hand (the open
// archive the program just saved under it), else a new salt with the calibrated costs.
// The folder's other archives are the old password's: no derivation is spent on them.
class FolderSalts
{
public:
    explicit FolderSalts(const ArchiveKey &password)
        : m_password(password)
    {
    }

    ArchiveFile::KdfSalt For(const QString &target)
    {
        const QString folder = QFileInfo(target).absolutePath();
        auto found = m_salts.constFind(folder);
        if (found != m_salts.constEnd())
            return *found;
        const ArchiveFile::KdfSalt salt = ArchiveFile::SaltForNewArchive(folder, m_password, QString(), 0);
        m_salts.insert(folder, salt);
        return salt;
    }

private:
    const ArchiveKey &m_password;
    QHash<QString, ArchiveFile::KdfSalt> m_salts;
};

// An archive on its way to the new password.
struct Candidate
{
    QString name;   // as listed
    QString target; // the file replaced: the end of the links that start at the name
    FileStamp stamp; // the file as it was read
};

// Why a step failed, for the caller's result.
struct FailureInfo
{
    Failure failure = Failure::None;
    ArchiveFile::Code code = ArchiveFile::Code::Ok;
    QString reason;
};

bool failWith(FailureInfo *info, Failure failure, ArchiveFile::Code code, const QString &reason)
{
    *info = FailureInfo{failure, code, reason};
    return false;
}

// Writes `text` under the new password in `version` into a scratch file of `batch` beside
// `target`, with that file's permissions, then reads it back under the new password: it
// must give the same text. False, with the cause, otherwise.
// keep: the file replaced goes into the archive's history first (a conversion under the same
// password). saltOf: the file whose folder's salt a version-3 text takes (the target's own
// unless given: a version takes its archive's). writtenAt: the time of writing the new file
// keeps, where valid (a version's: when it was replaced).
bool addChecked(FolderJournal::Batch &batch, const QString &target, ArchiveFile::FormatVersion version,
                const ArchiveKey &newPassword, const QByteArray &text, const CRandomRange &random, FolderSalts &salts,
                FailureInfo *failure, bool keep = false, const QString &saltOf = QString(),
                const QDateTime &writtenAt = QDateTime())
{
    QString reason;
    FileReplace::ScratchFile *scratch = batch.Add(target, &reason, keep);
    if (!scratch)
        return failWith(failure, Failure::CannotWrite, ArchiveFile::Code::CannotCreate, reason);
    QFile &out = scratch->Device();
    if (!seams().Passes(Step::Write, target))
        return failWith(failure, Failure::CannotWrite, ArchiveFile::Code::WriteFailed, kSimulatedFailure);
    const ArchiveFile::WriteResult written =
        writeVersion(out, version, newPassword, text, random,
                     version == ArchiveFile::FormatVersion::V3 ? salts.For(saltOf.isEmpty() ? target : saltOf)
                                                               : ArchiveFile::KdfSalt());
    if (written.code != ArchiveFile::Code::Ok)
        return failWith(failure, Failure::CannotWrite, written.code, written.errorText);
    if (!seams().Passes(Step::Verify, target))
        return failWith(failure, Failure::CannotWrite, ArchiveFile::Code::WriteFailed, kSimulatedFailure);
    if (!out.seek(0))
        return failWith(failure, Failure::CannotWrite, ArchiveFile::Code::WriteFailed, out.errorString());
    ArchiveFile::ReadResult check = ArchiveFile::Read(out, newPassword);
    Secret checked{std::move(check.text)};
    if (check.code == ArchiveFile::Code::NoMemory)
        return failWith(failure, Failure::NoMemory, check.code, qt_error_string(ENOMEM));
    if (check.code != ArchiveFile::Code::Ok || check.formatVersion != version || checked.bytes != text)
        return failWith(failure, Failure::CannotWrite, ArchiveFile::Code::WriteFailed,
                        check.code == ArchiveFile::Code::ReadError ? check.errorText : kMismatch);
    // Only an order of the files depends on it: where the time cannot be set, the new one stays.
    if (writtenAt.isValid())
        out.setFileTime(writtenAt, QFileDevice::FileModificationTime);
    return true;
}

// Re-enciphers the versions that the history keeps of the archive `archive` under the new
// password, and the edits a lock kept pending there, into scratch files of `batch` beside
// them, each in its own format and with the time it was written (the merge finds its common
// version by those times): an old password then opens none of them. One that opens with
// neither password is left as it is, and named in `leftOut` when `nameOthers` (as
// "ARCHIVE/VERSION"). False, with the cause, when one cannot be written: then nothing
// changes.
bool addVersions(FolderJournal::Batch &batch, const QString &archive, const ArchiveKey &oldPassword,
                 const ArchiveKey &newPassword, const CRandomRange &random, FolderSalts &salts, bool nameOthers,
                 Result &result, FailureInfo *failure)
{
    const QList<ArchiveHistory::Version> versions =
        ArchiveHistory::Versions(archive) + ArchiveHistory::PendingEdits(archive);
    for (const ArchiveHistory::Version &version : versions) {
        QFile file;
        QString reason;
        if (!FileReplace::OpenRegularFile(file, version.path, QIODevice::ReadOnly | QIODevice::Unbuffered, &reason)) {
            if (nameOthers)
                result.versionsLeftOut << version.archiveName + QLatin1Char('/') + version.fileName;
            continue;
        }
        ArchiveFile::ReadResult read = ArchiveFile::Read(file, oldPassword);
        Secret text{std::move(read.text)};
        if (read.code == ArchiveFile::Code::NoMemory)
            return failWith(failure, Failure::NoMemory, read.code, qt_error_string(ENOMEM));
        if (read.code == ArchiveFile::Code::Ok && read.ChecksPassword()) {
            const QDateTime written = file.fileTime(QFileDevice::FileModificationTime);
            file.close();
            if (!addChecked(batch, version.path, read.formatVersion, newPassword, text.bytes, random, salts, failure,
                            false, archive, written))
                return false;
            ++result.versionsChanged;
            continue;
        }
        // One under the new password already (a run given again) is done.
        if (read.code == ArchiveFile::Code::WrongPassword && read.FormatKnown() && file.seek(0)) {
            ArchiveFile::ReadResult again = ArchiveFile::Read(file, newPassword);
            Secret newText{std::move(again.text)};
            if (again.code == ArchiveFile::Code::Ok)
                continue;
        }
        if (nameOthers)
            result.versionsLeftOut << version.archiveName + QLatin1Char('/') + version.fileName;
    }
    return true;
}

LeftOut leftOutFor(const QString &name, const ArchiveFile::ReadResult &read)
{
    LeftOut file{name, LeftOut::Reason::NotArchive, read.code, QString()};
    switch (read.code) {
    case ArchiveFile::Code::ReadError:
        file.reason = LeftOut::Reason::CannotRead;
        file.errorText = read.errorText;
        break;
    case ArchiveFile::Code::EndsInText:
    case ArchiveFile::Code::WrongPassword: // only when the file ends inside the marker
    case ArchiveFile::Code::Damaged:       // version 3: the text or the header fails its check
        file.reason = LeftOut::Reason::Damaged;
        break;
    default:
        break;
    }
    return file;
}

} // namespace

Result Rekey(const QString &folder, const ArchiveKey &oldPassword, const ArchiveKey &newPassword,
             const CRandomRange &random, ArchiveFile::FormatVersion format)
{
    Result result;
    auto fail = [&result](Failure failure, const QString &path, ArchiveFile::Code code, const QString &reason) {
        result.failure = failure;
        result.file = QFileInfo(path).fileName();
        result.code = code;
        if (!reason.isEmpty())
            result.errorText = ArchiveFile::DescribeFileError(path, reason);
        result.changed.clear();
        return result;
    };

    const QDir dir(folder);
    if (!QFileInfo(folder).isDir())
        return fail(Failure::CannotWrite, dir.absolutePath(), ArchiveFile::Code::ReadError, qt_error_string(ENOENT));
    // One run in the folder at a time (a restore included); one that was interrupted
    // while it put its files in place is finished first.
    const FolderJournal::FolderLock lock(folder, true);
    FolderJournal::Finish(folder);

    const QStringList names = PathRules::ListFiles(folder, QLatin1Char('*') + PathRules::kArchiveExtension, QDir::Name);
    FolderJournal::Batch batch(folder, FolderJournal::kRekeyTag, seams().unnamedScratchFiles);
    std::vector<Candidate> candidates; // those of the batch, in its order
    QSet<QString> seen; // two links to one file change it once
    FolderSalts salts(newPassword);
    for (const QString &name : names) {
        QString reason;
        const QString target = batch.Target(name, &reason);
        if (target.isEmpty()) {
            result.leftOut << LeftOut{name, LeftOut::Reason::CannotRead, ArchiveFile::Code::Ok, ArchiveFile::DescribeFileError(dir.filePath(name), reason)};
            continue;
        }
        if (seen.contains(target))
            continue;
        seen.insert(target);

        // Read through a handle that only a regular file gives: a FIFO is never waited on.
        const FileStamp stamp = FileStamp::Of(target);
        QFile file;
        bool notRegular = false;
        if (!FileReplace::OpenRegularFile(file, target, QIODevice::ReadOnly | QIODevice::Unbuffered, &reason,
                                          &notRegular)) {
            result.leftOut << (notRegular ? LeftOut{name, LeftOut::Reason::NotArchive, ArchiveFile::Code::Ok, QString()}
                                          : LeftOut{name, LeftOut::Reason::CannotRead, ArchiveFile::Code::ReadError,
                                                    ArchiveFile::DescribeFileError(target, reason)});
            continue;
        }
        ArchiveFile::ReadResult read = ArchiveFile::Read(file, oldPassword);
        file.close();
        Secret text{std::move(read.text)};
        if (read.code == ArchiveFile::Code::WrongPassword && read.FormatKnown()) {
            result.otherPassword << name;
            continue;
        }
        if (read.code == ArchiveFile::Code::NoMemory)
            return fail(Failure::NoMemory, target, read.code, qt_error_string(ENOMEM));
        if (read.code == ArchiveFile::Code::ReadError)
            read.errorText = ArchiveFile::DescribeFileError(target, read.errorText);
        if (read.code != ArchiveFile::Code::Ok) {
            result.leftOut << leftOutFor(name, read);
            continue;
        }
        if (read.formatVersion == ArchiveFile::FormatVersion::V1) {
            result.leftOut << LeftOut{name, LeftOut::Reason::Version1, ArchiveFile::Code::Ok, QString()};
            continue;
        }
        const ArchiveFile::FormatVersion version =
            format != ArchiveFile::FormatVersion::Unknown ? format : read.formatVersion;
        // A conversion leaves an archive that has the version asked and keeps its password
        // as it is: rewriting it would change nothing, unless its key costs are below what
        // a new salt gets now.
        if (format != ArchiveFile::FormatVersion::Unknown && read.formatVersion == version && newPassword == oldPassword
            && (version != ArchiveFile::FormatVersion::V3 || ArchiveFile::CostsWorthKeeping(ArchiveFile::ReadHeader(target).kdf))) {
            result.unchanged << name;
            continue;
        }

        FailureInfo failure;
        if (!addChecked(batch, target, version, newPassword, text.bytes, random, salts, &failure,
                        newPassword == oldPassword))
            return fail(failure.failure, target, failure.code, failure.reason);
        candidates.push_back(Candidate{name, target, stamp});
    }
    // What was read is what is replaced: an archive that another program saved since it
    // was read is left out, not overwritten with its old text. Checked as late as can be,
    // under the folder's lock that every writer of the program holds while it writes.
    const bool anyRead = !candidates.empty();
    const qsizetype leftOutAt = result.leftOut.size(); // named in the folder's order
    for (size_t n = candidates.size(); n-- > 0;) {
        if (!candidates[n].stamp.ChangedAt(candidates[n].target))
            continue;
        result.leftOut.insert(leftOutAt, LeftOut{candidates[n].name, LeftOut::Reason::ChangedMeanwhile, ArchiveFile::Code::Ok, QString()});
        batch.Drop(n);
        candidates.erase(candidates.begin() + qsizetype(n));
    }
    if (candidates.empty()) {
        if (anyRead)
            result.failure = Failure::ChangedMeanwhile;
        else if (result.unchanged.isEmpty())
            result.failure = Failure::NothingToChange;
        return result;
    }

    // A new password: the versions of the archives it changes follow in the same run, and
    // so do those of the folder's deleted archives that open with the old password. They
    // come after the archives in the batch.
    if (newPassword != oldPassword) {
        QSet<QString> histories;
        for (const Candidate &candidate : candidates) {
            histories.insert(QFileInfo(candidate.target).fileName());
            FailureInfo failure;
            if (!addVersions(batch, candidate.target, oldPassword, newPassword, random, salts, true, result, &failure))
                return fail(failure.failure, candidate.target, failure.code, failure.reason);
        }
        for (const QString &name : PathRules::FolderEntries(ArchiveHistory::HistoryFolder(folder))) {
            const QString archive = dir.filePath(name);
            if (name.startsWith(QLatin1Char('.')) || histories.contains(name) || QFileInfo::exists(archive))
                continue;
            FailureInfo failure;
            if (!addVersions(batch, archive, oldPassword, newPassword, random, salts, false, result, &failure))
                return fail(failure.failure, archive, failure.code, failure.reason);
        }
    }

    const FolderJournal::CommitResult commit = batch.Commit(seams().ReplaceChecks());
    if (commit.stage == FolderJournal::CommitResult::NotStarted)
        return fail(Failure::CannotWrite, commit.file, ArchiveFile::Code::WriteFailed, commit.reason);
    if (!commit.ok()) // those in place are told; the journal has the others put in place next time
        fail(Failure::Stopped, commit.file, ArchiveFile::Code::WriteFailed, commit.reason);
    for (size_t n = 0; n < candidates.size(); ++n) {
        if (commit.Placed(n))
            result.changed << candidates[n].name;
    }
    return result;
}

Result RekeyFiles(const QStringList &paths, const ArchiveKey &oldPassword, const ArchiveKey &newPassword,
                  const CRandomRange &random, ArchiveFile::FormatVersion format)
{
    Result result;
    auto fail = [&result](Failure failure, const QString &given, const QString &path, ArchiveFile::Code code,
                          const QString &reason) {
        result.failure = failure;
        result.file = given;
        result.code = code;
        if (!reason.isEmpty())
            result.errorText = ArchiveFile::DescribeFileError(path, reason);
        result.changed.clear();
        result.unchanged.clear();
        return result;
    };

    // One writer in each folder at a time; the folders are taken in one order, so that two
    // runs over the same folders never wait for each other. A run that was interrupted while
    // it put files in place is finished first.
    QStringList folders;
    for (const QString &given : paths)
        folders << QFileInfo(given).absolutePath();
    folders.sort();
    folders.removeDuplicates();
    std::vector<std::unique_ptr<FolderJournal::FolderLock>> locks;
    std::map<QString, std::unique_ptr<FolderJournal::Batch>> batches;
    for (const QString &folder : std::as_const(folders)) {
        locks.push_back(std::make_unique<FolderJournal::FolderLock>(folder, true));
        FolderJournal::Finish(folder);
        batches[folder] = std::make_unique<FolderJournal::Batch>(folder, FolderJournal::kRekeyTag,
                                                                 seams().unnamedScratchFiles);
    }

    struct Given
    {
        Candidate candidate;
        QString folder;
    };
    std::vector<Given> candidates; // in the order of the batches' files
    QSet<QString> seen; // a file given twice, or through two links, is changed once
    FolderSalts salts(newPassword);
    for (const QString &given : paths) {
        const QFileInfo info(given);
        FolderJournal::Batch &batch = *batches[info.absolutePath()];
        QString reason;
        const QString target = batch.Target(info.fileName(), &reason);
        if (target.isEmpty())
            return fail(Failure::CannotOpen, given, given, ArchiveFile::Code::ReadError, reason);
        if (seen.contains(target))
            continue;
        seen.insert(target);

        const FileStamp stamp = FileStamp::Of(target);
        QFile file;
        if (!FileReplace::OpenRegularFile(file, target, QIODevice::ReadOnly | QIODevice::Unbuffered, &reason))
            return fail(Failure::CannotOpen, given, target, ArchiveFile::Code::ReadError, reason);
        ArchiveFile::ReadResult read = ArchiveFile::Read(file, oldPassword);
        Secret text{std::move(read.text)};
        if (read.code == ArchiveFile::Code::WrongPassword && read.FormatKnown()) {
            // Changed by a run that was stopped: done already.
            if (file.seek(0)) {
                ArchiveFile::ReadResult again = ArchiveFile::Read(file, newPassword);
                Secret newText{std::move(again.text)};
                if (again.code == ArchiveFile::Code::Ok && again.ChecksPassword()) {
                    result.unchanged << given;
                    continue;
                }
            }
        }
        file.close();
        if (read.code == ArchiveFile::Code::NoMemory)
            return fail(Failure::NoMemory, given, target, read.code, qt_error_string(ENOMEM));
        if (read.code != ArchiveFile::Code::Ok)
            return fail(Failure::CannotOpen, given, target, read.code,
                        read.code == ArchiveFile::Code::ReadError ? read.errorText : QString());
        if (read.formatVersion == ArchiveFile::FormatVersion::V1)
            return fail(Failure::Version1, given, target, ArchiveFile::Code::Ok, QString());
        const ArchiveFile::FormatVersion version =
            format != ArchiveFile::FormatVersion::Unknown ? format : read.formatVersion;
        FailureInfo failure;
        if (!addChecked(batch, target, version, newPassword, text.bytes, random, salts, &failure,
                        newPassword == oldPassword))
            return fail(failure.failure, given, target, failure.code, failure.reason);
        candidates.push_back(Given{Candidate{given, target, stamp}, info.absolutePath()});
    }

    // What was read is what is replaced (see Rekey).
    for (const Given &entry : candidates) {
        if (entry.candidate.stamp.ChangedAt(entry.candidate.target))
            return fail(Failure::ChangedMeanwhile, entry.candidate.name, entry.candidate.target,
                        ArchiveFile::Code::WriteFailed, QStringLiteral("The file was changed by another program meanwhile."));
    }

    // A new password: each archive's versions follow in its folder's run, after its archives.
    if (newPassword != oldPassword) {
        for (const Given &entry : candidates) {
            FailureInfo failure;
            if (!addVersions(*batches[entry.folder], entry.candidate.target, oldPassword, newPassword, random, salts,
                             true, result, &failure))
                return fail(failure.failure, entry.candidate.name, entry.candidate.target, failure.code,
                            failure.reason);
        }
    }

    // Folder by folder, each under its journal.
    QStringList changed;
    for (const QString &folder : std::as_const(folders)) {
        std::vector<const Candidate *> ofFolder;
        for (const Given &entry : candidates) {
            if (entry.folder == folder)
                ofFolder.push_back(&entry.candidate);
        }
        if (ofFolder.empty())
            continue;
        const FolderJournal::CommitResult commit = batches[folder]->Commit(seams().ReplaceChecks());
        for (size_t n = 0; n < ofFolder.size(); ++n) {
            if (commit.Placed(n))
                changed << ofFolder[n]->name;
        }
        if (commit.ok())
            continue;
        // A version (after the archives in the batch) is named by its path.
        const QString &file = commit.index >= 0 && size_t(commit.index) < ofFolder.size()
            ? ofFolder[size_t(commit.index)]->name
            : commit.file;
        if (commit.stage == FolderJournal::CommitResult::NotStarted && changed.isEmpty())
            return fail(Failure::CannotWrite, file, commit.file, ArchiveFile::Code::WriteFailed, commit.reason);
        const QStringList unchanged = result.unchanged;
        fail(Failure::Stopped, file, commit.file, ArchiveFile::Code::WriteFailed, commit.reason);
        result.changed = changed;
        result.unchanged = unchanged;
        return result;
    }
    result.changed = changed;
    return result;
}

Result SaveWithNewPassword(const QString &path, const ArchiveKey &oldPassword, const ArchiveKey &newPassword,
                           const QByteArray &text, const CRandomRange &random, ArchiveFile::FormatVersion version)
{
    Result result;
    auto fail = [&result, &path](Failure failure, const QString &file, ArchiveFile::Code code, const QString &reason) {
        result.failure = failure;
        result.file = QFileInfo(path).fileName();
        result.code = code;
        if (!reason.isEmpty())
            result.errorText = ArchiveFile::DescribeFileError(file, reason);
        result.changed.clear();
        return result;
    };
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const FolderJournal::FolderLock lock(folder, true);
    FolderJournal::Finish(folder);
    FolderJournal::Batch batch(folder, FolderJournal::kRekeyTag, seams().unnamedScratchFiles);
    FolderSalts salts(newPassword);
    QString reason;
    const QString target = batch.Target(info.fileName(), &reason);
    if (target.isEmpty())
        return fail(Failure::CannotWrite, path, ArchiveFile::Code::CannotCreate, reason);

    // The file replaced: its text under the new password as the newest version, or itself.
    bool keepAsItIs = false;
    QString oldVersion;
    if (QFileInfo::exists(target)) {
        QFile file;
        ArchiveFile::ReadResult read;
        if (FileReplace::OpenRegularFile(file, target, QIODevice::ReadOnly | QIODevice::Unbuffered, &reason))
            read = ArchiveFile::Read(file, oldPassword);
        else
            read.code = ArchiveFile::Code::ReadError;
        Secret oldText{std::move(read.text)};
        if (read.code == ArchiveFile::Code::NoMemory)
            return fail(Failure::NoMemory, target, read.code, qt_error_string(ENOMEM));
        if (read.code == ArchiveFile::Code::Ok && read.ChecksPassword() && ArchiveHistory::CurrentPolicy().keep) {
            oldVersion = ArchiveHistory::NewVersionPath(target, &reason);
            if (oldVersion.isEmpty())
                return fail(Failure::CannotWrite, target, ArchiveFile::Code::CannotCreate, reason);
        } else {
            keepAsItIs = true;
        }
        FailureInfo failure;
        if (!oldVersion.isEmpty()
            && !addChecked(batch, oldVersion, read.formatVersion, newPassword, oldText.bytes, random, salts, &failure, false,
                           target))
            return fail(failure.failure, oldVersion, failure.code, failure.reason);
    }
    FailureInfo failure;
    if (!addChecked(batch, target, version, newPassword, text, random, salts, &failure, keepAsItIs))
        return fail(failure.failure, target, failure.code, failure.reason);
    if (keepAsItIs && ArchiveHistory::CurrentPolicy().keep)
        result.versionsLeftOut << QFileInfo(target).fileName();
    if (!addVersions(batch, target, oldPassword, newPassword, random, salts, true, result, &failure))
        return fail(failure.failure, target, failure.code, failure.reason);

    const FolderJournal::CommitResult commit = batch.Commit(seams().ReplaceChecks());
    if (commit.stage == FolderJournal::CommitResult::NotStarted)
        return fail(Failure::CannotWrite, commit.file, ArchiveFile::Code::WriteFailed, commit.reason);
    if (!commit.ok()) {
        fail(Failure::Stopped, commit.file, ArchiveFile::Code::WriteFailed, commit.reason);
        result.changed << info.fileName(); // the journal finishes the rest at the next run or start
        return result;
    }
    if (!oldVersion.isEmpty())
        ArchiveHistory::Prune(target);
    result.changed << info.fileName();
    return result;
}

void SetFaultHook(std::function<bool(Step step, const QString &path)> hook)
{
    seams().faultHook = std::move(hook);
}

void SetUnnamedScratchFiles(bool allowed)
{
    seams().unnamedScratchFiles = allowed;
}

} // namespace FolderRekey

/*
 * Gives archives a new password, either those named one by one or, with --all, those of one folder
 * that open with the current password. The named route reads all its archives first without
 * touching any, then locks their folders and calls FolderRekey::RekeyFiles. The folder route takes
 * its one lock first and leaves finding the archives to FolderRekey::Rekey. Both turn the returned
 * Result into lines on standard output and messages through PrintError, and map its failure to an
 * exit code.
 */
#include "cli/commands/Passwd.h"

#include "cli/ArchiveResults.h"
#include "cli/Passwords.h"
#include "cli/Streams.h"
#include "core/store/FolderJournal.h"
#include "core/store/FolderRekey.h"
#include "core/store/SecureWipe.h"

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <vector>

namespace Kvn {

Passwd::Passwd()
    : Command("passwd",
              {
                  {"ARCHIVE...", "encipher the archives under a new password, all or none (each\n"
                                 "folder's under its journal; every archive must open with the\n"
                                 "current password, or with the new one already: that counts as\n"
                                 "done, so running the same command again finishes one that was\n"
                                 "stopped); prints changed NAME or unchanged NAME for each; each\n"
                                 "keeps its version unless --format says otherwise"},
                  {"--all FOLDER", "the same for every archive of FOLDER that opens with the current\n"
                                   "password, all or none; each keeps its version, version-1 archives\n"
                                   "and files that are no archives are left out and named"},
                  {"--all --format 3 FOLDER", "the same, and every one is saved in version 3. Give the current\n"
                                              "password again as the new one to convert the archives without\n"
                                              "changing their password: those that are version 3 already are\n"
                                              "then left as they are. Archives under other passwords are named"},
              },
              1, kAnyNumber, Option::NewPasswordFd | Option::All | Option::Format)
{
}

namespace {

// The versions of the history that a new password could not re-encipher: they do not open
// with the old one, and stay as they are.
void printVersionsLeftOut(const FolderRekey::Result &result)
{
    // These go through PrintError, apart from the changed and unchanged lines on standard output,
    // and have no effect on the exit code: a history version that stays under the old password
    // does not make the run a failure.
    for (const QString &version : result.versionsLeftOut)
        PrintError(QStringLiteral("left as it is: %1 of the history: it does not open with the old password")
                       .arg(version));
}

// Each archive named.
Failure passwdEach(Context &context)
{
    const Options &options = context.options;
    PasswordChange passwords;
    if (Failure failure = ReadPasswordChange(options, &passwords))
        return failure;
    // References, not copies: the two passwords stay in the one PasswordChange object, which must
    // outlive both names.
    const QByteArray &oldPassword = passwords.oldPassword;
    const QByteArray &password = passwords.password;

    // Every archive must open before any is touched: with the current password, or with
    // the new one already (a change that was stopped midway, run again).
    Failure first;
    for (const QString &path : options.operands) {
        ArchiveFile::ReadResult result = ArchiveFile::Read(path, oldPassword);
        // The new password is tried only on a file of known format that the current one failed to
        // open, and it counts only if that version can check a password at all. Example: of two
        // archives, one is under the new password already. It fails with the current one, opens
        // with the new one and is skipped here; the other opens with the current one and goes on
        // to the checks below.
        if (result.code == ArchiveFile::Code::WrongPassword && result.FormatKnown()) {
            ArchiveFile::ReadResult again = ArchiveFile::Read(path, password);
            // Only the outcome of this second read matters, so its plain text is wiped at once,
            // before the outcome is even looked at.
            SecureWipe(again.text);
            if (again.code == ArchiveFile::Code::Ok && again.ChecksPassword())
                continue;
        }
        SecureWipe(result.text);
        Failure failure = ReadFailure(path, result);
        // A version-1 archive opens with any password, so a successful read proves nothing. It is
        // refused, because a mistyped current password would go unnoticed.
        if (!failure && !result.ChecksPassword())
            failure = Version1Failure(path);
        if (failure) {
            // The loop goes on after a bad archive, so one run names all of them, while the exit
            // code is that of the first. Operands A (good), B (missing) and C (damaged) print two
            // messages and return the code for B.
            PrintError(failure.message);
            if (!first)
                first = failure;
        }
    }
    if (first)
        return Fail(first.code, QStringLiteral("no archive was changed"));

    // One writer of each folder at a time, the folders taken in one order so that two runs
    // never wait for each other. Under the locks each archive is read once more: what is
    // written is what the file holds now.
    QStringList folders;
    // The inner call takes the folder part of the path, the outer one resolves links and dots in
    // it, so that two spellings of one folder become equal strings. Without that, removeDuplicates
    // would miss them and this run would ask for the same lock twice.
    for (const QString &path : options.operands)
        folders << QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    // canonicalFilePath gives an empty string for a folder that does not exist, and there is
    // nothing to lock under that name.
    folders.removeAll(QString());
    folders.sort();
    folders.removeDuplicates();
    // Keeps the locks until the function returns, so they cover the change and its report. If a
    // later folder is busy, returning drops the locks already taken, and nothing has been written
    // yet.
    std::vector<std::unique_ptr<FolderJournal::FolderLock>> held;
    for (const QString &folder : std::as_const(folders)) {
        held.push_back(HoldFolder(folder));
        if (!held.back())
            return Fail(ExitFolderBusy);
    }
    const FolderRekey::Result result = FolderRekey::RekeyFiles(
        options.operands, oldPassword, password, context.Random(), ArchiveFile::FormatFromNumber(options.format));
    // The lists are printed before the failure is looked at, because a stopped run may have
    // changed some archives and its message refers to these lines.
    QByteArray out;
    for (const QString &path : result.changed)
        out += QStringLiteral("changed %1\n").arg(QDir::toNativeSeparators(path)).toLocal8Bit();
    for (const QString &path : result.unchanged)
        out += QStringLiteral("unchanged %1: it opens with the new password already\n")
                   .arg(QDir::toNativeSeparators(path))
                   .toLocal8Bit();
    printVersionsLeftOut(result);
    // A failed output becomes the outcome only when the change itself went well; otherwise the
    // switch below reports the failure of the change, which matters more to the user.
    if (!WriteOut(context, out) && result.ok())
        return Fail(ExitCannotWrite, StandardOutputFailure(context));
    const QString name = QDir::toNativeSeparators(result.file);
    switch (result.failure) {
    case FolderRekey::Failure::None:
    // Counts as success here, since an archive that has the new password already is done.
    // passwdAll reports the same value as a wrong password.
    case FolderRekey::Failure::NothingToChange:
        return Failure();
    case FolderRekey::Failure::CannotOpen: {
        // Changed between the check above and the change: told as the check tells it.
        ArchiveFile::ReadResult read;
        read.code = result.code;
        // Opened before, so its format is known; which one changes no message but version 3's.
        read.formatVersion = ArchiveFile::FormatVersion::V2;
        read.errorText = result.errorText;
        PrintError(ReadFailure(result.file, read).message);
        return Fail(ReadFailure(result.file, read).code, QStringLiteral("no archive was changed"));
    }
    case FolderRekey::Failure::Version1:
        PrintError(Version1Failure(result.file).message);
        return Fail(ExitVersion1, QStringLiteral("no archive was changed"));
    case FolderRekey::Failure::NoMemory:
        return Fail(ExitNoMemory,
                    QStringLiteral("not enough memory for the text of %1; no archive was changed").arg(name));
    case FolderRekey::Failure::ChangedMeanwhile:
        return Fail(ExitChangedMeanwhile, QStringLiteral("%1 was changed by another program after it was read; no "
                                                         "archive was changed")
                                              .arg(name));
    // Unlike the other failures, this one must not say that no archive was changed. Running the
    // command again works because the first loop accepts archives that open with the new password.
    case FolderRekey::Failure::Stopped:
        if (!result.errorText.isEmpty())
            PrintError(result.errorText);
        return Fail(ExitCannotWrite, QStringLiteral("stopped; the archives listed as changed have the new "
                                                    "password. Run the same command again to give it to "
                                                    "the others (the next kvn command in their folder or "
                                                    "start of the program does it too)"));
    // Leaves the switch for the general message below. There is no default label, so a compiler
    // that warns about unhandled enumerators points here when FolderRekey::Failure gains a value.
    case FolderRekey::Failure::CannotWrite:
        break;
    }
    if (!result.errorText.isEmpty())
        PrintError(result.errorText);
    return Fail(ExitCannotWrite, QStringLiteral("cannot save %1 (error %2); no archive was changed")
                                     .arg(name)
                                     .arg(ArchiveFile::CodeNumber(result.code)));
}

// Gives the words that follow the name in a "left out" line, for example "left out notes.txt: not
// an archive". CannotRead leaves the switch for the last return, where the error text is appended.
QString describeLeftOut(const FolderRekey::LeftOut &file)
{
    switch (file.reason) {
    case FolderRekey::LeftOut::Reason::Version1:
        return QStringLiteral("a version-1 archive, whose password cannot be checked (open it in "
                              "Tessaveldrimoor and save it first)");
    case FolderRekey::LeftOut::Reason::NotArchive:
        return QStringLiteral("not an archive");
    case FolderRekey::LeftOut::Reason::Damaged:
        return QStringLiteral("damaged archive (error %1)").arg(ArchiveFile::CodeNumber(file.code));
    case FolderRekey::LeftOut::Reason::ChangedMeanwhile:
        return QStringLiteral("changed by another program meanwhile (it keeps what that program saved)");
    case FolderRekey::LeftOut::Reason::CannotRead:
        break;
    }
    return QStringLiteral("cannot be read: ") + file.errorText;
}

// passwd --all FOLDER: every archive of the folder that opens with the password, at once.
Failure passwdAll(Context &context)
{
    const Options &options = context.options;
    const QString given = options.operands.at(0);
    const QFileInfo info(given);
    // Checked before the passwords are read, so a mistyped folder fails without asking for them.
    if (!info.isDir())
        return Fail(ExitCannotRead, QDir::toNativeSeparators(given) + QStringLiteral(": no such folder"));
    const QString folder = info.absoluteFilePath();
    PasswordChange passwords;
    if (Failure failure = ReadPasswordChange(options, &passwords))
        return failure;
    const QByteArray &oldPassword = passwords.oldPassword;
    const QByteArray &password = passwords.password;

    // Taken before any archive is read, so there is no earlier look outside the lock to repeat, as
    // there is in passwdEach. It is held until the function returns.
    const auto held = HoldFolder(folder);
    if (!held)
        return Fail(ExitFolderBusy);
    const FolderRekey::Result result = FolderRekey::Rekey(folder, oldPassword, password, context.Random(),
                                                          ArchiveFile::FormatFromNumber(options.format));
    QByteArray out;
    for (const QString &name : result.changed)
        out += QStringLiteral("changed %1\n").arg(name).toLocal8Bit();
    // Unchanged has another meaning here than in passwdEach: the archive is in the requested
    // version already. With --format 3 the line reads "unchanged Bank.kvn: version 3 already".
    for (const QString &name : result.unchanged)
        out += QStringLiteral("unchanged %1: version %2 already\n").arg(name).arg(options.format).toLocal8Bit();
    for (const FolderRekey::LeftOut &file : result.leftOut)
        out += QStringLiteral("left out %1: %2\n").arg(file.name, describeLeftOut(file)).toLocal8Bit();
    // A conversion names what stays in the older version: the archives of other passwords too.
    if (options.format != 0) {
        // Without --format the number is 0 and these names are not printed at all, so archives
        // under other passwords are passed over silently in a plain change of password.
        for (const QString &name : result.otherPassword)
            out += QStringLiteral("left out %1: it does not open with the password\n").arg(name).toLocal8Bit();
    }
    printVersionsLeftOut(result);
    if (!WriteOut(context, out) && result.ok())
        return Fail(ExitCannotWrite, StandardOutputFailure(context));
    // Printed ahead of the switch, so whichever failure carries a text shows it before its final
    // message.
    if (!result.errorText.isEmpty())
        PrintError(result.errorText);
    switch (result.failure) {
    case FolderRekey::Failure::None:
        return Failure();
    case FolderRekey::Failure::NothingToChange:
        return Fail(ExitWrongPassword,
                    QDir::toNativeSeparators(folder) + QStringLiteral(": no archive opens with the password"));
    case FolderRekey::Failure::NoMemory:
        return Fail(ExitNoMemory,
                    QStringLiteral("not enough memory for the text of %1; no archive was changed").arg(result.file));
    case FolderRekey::Failure::ChangedMeanwhile:
        return Fail(ExitChangedMeanwhile, QStringLiteral("every archive that opens with the password was changed by "
                                                         "another program after it was read; no archive was changed"));
    case FolderRekey::Failure::Stopped:
        return Fail(ExitCannotWrite, QStringLiteral("stopped; the archives listed as changed have the new "
                                                    "password, the next kvn command in the folder or start "
                                                    "of the program gives it to the others"));
    case FolderRekey::Failure::CannotOpen: // for archives named one by one only
    case FolderRekey::Failure::Version1:
    case FolderRekey::Failure::CannotWrite:
        break;
    }
    return Fail(ExitCannotWrite, QStringLiteral("cannot save %1 (error %2); no archive was changed")
                                     .arg(result.file)
                                     .arg(ArchiveFile::CodeNumber(result.code)));
}

} // namespace

Failure Passwd::CheckUsage(const Options &options) const
{
    // The constructor sets no upper limit on operands because the plain form takes a list.
    // passwdAll reads operand 0 and no other, so "--all A B" is refused here instead of silently
    // ignoring B.
    if (options.all && options.operands.size() != 1)
        return Fail(ExitUsage, QStringLiteral("passwd --all takes one folder (see kvn --help)"));
    // A folder is moved to the modern protection, never back from it.
    if (options.all && options.format == 2)
        return Fail(ExitUsage, QStringLiteral("passwd --all takes --format 3 only (or none: each archive "
                                              "keeps its version)"));
    return Failure();
}

QStringList Passwd::Folders(const Options &options) const
{
    // With --all the operand is the folder itself, not an archive inside one. value(0) gives an
    // empty string where at(0) would fail an assertion on a missing operand.
    if (options.all)
        return {options.operands.value(0)};
    return Command::Folders(options);
}

Failure Passwd::Execute(Context &context) const
{
    return context.options.all ? passwdAll(context) : passwdEach(context);
}

} // namespace Kvn

/*
 * Merges the text of a second copy into an archive, over a version from the archive's history when
 * one is found as a base. Both files are read and merged in memory first; the folder is locked
 * only for the last check and the save. The FileStamp taken before the first read ties the two
 * phases together: if ARCHIVE no longer matches it under the lock, nothing is written. Conflicts
 * are either saved with markers or printed as a report that leaves ARCHIVE alone.
 */
#include "cli/commands/Merge.h"

#include "cli/ArchiveResults.h"
#include "cli/Passwords.h"
#include "cli/Streams.h"
#include "core/history/MergeBase.h"
#include "core/history/TextMerge.h"
#include "core/store/FileStamp.h"
#include "core/store/SecureWipe.h"

#include <QDir>
#include <QFileInfo>

namespace Kvn {

Merge::Merge()
    : Command("merge",
              {
                  {"ARCHIVE OTHER", "merge the text of OTHER (another copy of the archive: a sync\n"
                                    "program's conflict copy, another computer's file; same password)\n"
                                    "into ARCHIVE line by line, as git merge-file does. Where the two\n"
                                    "changed different lines ARCHIVE gets both; where they changed\n"
                                    "the same lines nothing is written and the conflicts are printed\n"
                                    "(exit 30), or with --markers they are written with git's markers.\n"
                                    "The common version is the newest of ARCHIVE's history written\n"
                                    "before both files; without one, every block in which the two\n"
                                    "differ counts as changed by both. OTHER is left as it is.\n"
                                    "OTHER saved under another password opens with\n"
                                    "--other-password-fd"},
              },
              2, 2, Option::Markers | Option::OtherPasswordFd)
{
}

namespace {

// A last line without a newline counts too: "a\nb" gives 1 + 1 = 2, "a\nb\n" gives 2 + 0 = 2, and
// an empty text gives 0.
qsizetype LineCount(const QByteArray &text)
{
    return text.count('\n') + (text.isEmpty() || text.endsWith('\n') ? 0 : 1);
}

// The conflicts as git marks them, each after the line of ARCHIVE where it starts.
QString Conflicts(int count)
{
    return count == 1 ? QStringLiteral("1 conflict") : QStringLiteral("%1 conflicts").arg(count);
}

QByteArray ConflictReport(const TextMerge::Result &merge, const QByteArray &ourLabel, const QByteArray &theirLabel)
{
    QByteArray report;
    qsizetype line = 1;
    int number = 0;
    // Adds a missing last newline so that the marker after the block starts on a line of its own.
    // An empty side adds nothing, and its markers follow each other directly.
    const auto block = [&report](const QByteArray &text) {
        report += text;
        if (!text.isEmpty() && !text.endsWith('\n'))
            report += '\n';
    };
    for (const TextMerge::Region &region : merge.regions) {
        if (!region.conflict) {
            line += LineCount(region.common);
            continue;
        }
        report += "conflict " + QByteArray::number(++number) + " at line " + QByteArray::number(line) + " of " +
                  ourLabel + ":\n";
        report += "<<<<<<< " + ourLabel + '\n';
        block(region.ours);
        report += "=======\n";
        block(region.theirs);
        report += ">>>>>>> " + theirLabel + '\n';
        line += LineCount(region.ours);
    }
    return report;
}

} // namespace

Failure Merge::Execute(Context &context) const
{
    const Options &options = context.options;
    const QString path = options.operands.at(0);
    const QString otherPath = options.operands.at(1);
    // Canonical paths resolve symbolic links, so two names of one file are caught. The path of a
    // missing file is empty, and two missing files would compare equal; the exists() test leaves
    // that case to the read below.
    if (QFileInfo(path).canonicalFilePath() == QFileInfo(otherPath).canonicalFilePath() && QFileInfo::exists(path))
        return Fail(ExitUsage, QStringLiteral("merge takes two different files"));
    QByteArray password;
    const WipedOnExit wipePassword(password);
    if (Failure failure = CurrentPassword(options, false, &password))
        return failure;

    // The file as it is before it is read: only that file is replaced.
    const FileStamp read = FileStamp::Of(path);
    ArchiveFile::ReadResult ours = ArchiveFile::Read(path, password);
    const WipedOnExit wipeOurs(ours.text);
    if (Failure failure = ReadFailure(path, ours))
        return failure;
    // Without a check marker a wrong password could go unnoticed, and the text merged and saved
    // over ARCHIVE would then be garbage.
    if (!ours.ChecksPassword())
        return Version1Failure(path);
    ArchiveFile::ReadResult theirs = ArchiveFile::Read(otherPath, password);
    const WipedOnExit wipeTheirs(theirs.text);
    // The other side may have given its copy another password; ARCHIVE keeps its own.
    if (theirs.code == ArchiveFile::Code::WrongPassword && theirs.FormatKnown() &&
        options.Given(Option::OtherPasswordFd)) {
        // Lives only in this block, as the second password is needed just to read OTHER again; the
        // save below still uses the first.
        QByteArray otherPassword;
        const WipedOnExit wipeOtherPassword(otherPassword);
        if (Failure failure = OtherPassword(options, &otherPassword))
            return failure;
        // The assignment below replaces theirs.text, so what the first read left there is wiped
        // beforehand.
        SecureWipe(theirs.text);
        theirs = ArchiveFile::Read(otherPath, otherPassword);
    }
    if (Failure failure = ReadFailure(otherPath, theirs)) {
        if (failure.code == ExitWrongPassword && !options.Given(Option::OtherPasswordFd))
            failure.message += QStringLiteral("; a password of its own is read with --other-password-fd");
        return failure;
    }

    // Over the version of the archive's history both started from, where there is one.
    QByteArray base = MergeBase::Find(path, otherPath, password);
    const WipedOnExit wipeBase(base);
    // Null means that no base was found. An empty array that is not null is a real base without
    // text, so isEmpty() would be the wrong test.
    const bool hasBase = !base.isNull();
    TextMerge::Result merge =
        hasBase ? TextMerge::Merge(base, ours.text, theirs.text) : TextMerge::TwoWay(ours.text, theirs.text);
    if (!merge.ok)
        return Fail(ExitNoMemory, QStringLiteral("not enough memory to merge the two texts; nothing was written"));
    const QByteArray ourLabel = QFileInfo(path).fileName().toLocal8Bit();
    const QByteArray theirLabel = QFileInfo(otherPath).fileName().toLocal8Bit();
    QByteArray text;
    const WipedOnExit wipeText(text);
    if (merge.clean) {
        text = merge.merged;
    } else if (options.markers) {
        TextMerge::Labels labels;
        labels.ours = ourLabel;
        labels.theirs = theirLabel;
        text = TextMerge::Markers(base, ours.text, theirs.text, labels, hasBase);
    } else {
        // The report quotes text from both archives, so it is wiped like the texts themselves.
        QByteArray report = ConflictReport(merge, ourLabel, theirLabel);
        const WipedOnExit wipeReport(report);
        if (!WriteOut(context, report))
            return Fail(ExitCannotWrite, QStringLiteral("cannot write standard output"));
        return Fail(ExitConflicts, QStringLiteral("%1 and %2 changed the same lines (%3); nothing was written")
                                       .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(otherPath),
                                            Conflicts(merge.conflicts())));
    }
    // Ends before the lock is taken, and ARCHIVE is not rewritten.
    if (text == ours.text)
        return Failure(); // OTHER holds nothing ARCHIVE does not

    // One writer of the folder at a time; under its lock nothing of ours changes the file
    // between the look and the save.
    const auto held = HoldFolder(QFileInfo(path).absolutePath());
    // held has to live until the function returns: released sooner, it would let another kvn
    // writer in between the check and the save.
    if (!held)
        return Fail(ExitFolderBusy);
    // The stamp is older than the read, so a change made during the read or the merge shows here
    // too. A stamp taken after the read could miss such a change, and the save would overwrite it.
    if (read.ChangedAt(path))
        return Fail(ExitChangedMeanwhile, QDir::toNativeSeparators(path) +
                                              QStringLiteral(": changed by another program after it was read; "
                                                             "not replaced (nothing was merged)"));
    if (Failure failure =
            WriteFailure(ArchiveFile::Write(path, password, text, context.Random(), SaveFormat(context, ours.formatVersion))))
        return failure;
    // The marked text is already saved at this point; the failure code tells a script that the
    // merge still needs work by hand.
    if (!merge.clean)
        return Fail(ExitConflicts, QStringLiteral("%1: written with %2 marked; resolve them in Tessaveldrimoor")
                                       .arg(QDir::toNativeSeparators(path), Conflicts(merge.conflicts())));
    return Failure();
}

} // namespace Kvn

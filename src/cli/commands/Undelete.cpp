/*
 * Brings a deleted archive back from the history of its folder. Execute completes the names with
 * the archive extension, looks the old one up among the deleted archives, then takes the folder
 * lock and has ArchiveHistory::Undelete put the version found at the target path.
 */
#include "cli/commands/Undelete.h"

#include "cli/Streams.h"
#include "core/archive/PathRules.h"
#include "core/store/ArchiveHistory.h"

#include <QDir>

namespace Kvn {

namespace {

// "Bank" and "Bank.kvn" name the same archive.
QString archiveFileName(const QString &name)
{
    // The test ignores case, so "Bank.KVN" stays as typed and does not become "Bank.KVN.kvn".
    return name.endsWith(PathRules::kArchiveExtension, Qt::CaseInsensitive) ? name
                                                                             : name + PathRules::kArchiveExtension;
}

} // namespace

Undelete::Undelete()
    : Command("undelete",
              {
                  {"FOLDER NAME", "bring back the archive NAME deleted last in FOLDER, from the\n"
                                  "history, under its name"},
                  {"FOLDER NAME NEW_NAME", "the same under NEW_NAME (when an archive has its name now)"},
              },
              2, 3)
{
}

QStringList Undelete::Folders(const Options &options) const
{
    return {options.operands.value(0)};
}

Failure Undelete::Execute(Context &context) const
{
    const Options &options = context.options;
    QString folder;
    if (Failure failure = ExistingFolder(options.operands.at(0), &folder))
        return failure;
    const QString name = archiveFileName(options.operands.at(1));
    // Without a third operand the second one stands in, so newName equals name and the archive
    // returns under its old name.
    const QString newName = archiveFileName(options.operands.value(2, options.operands.at(1)));
    // Only the new name is checked, because it becomes a file path; the old one is merely compared
    // with the names in the history.
    if (!PathRules::IsValidArchiveFileName(newName))
        return Fail(ExitUsage, newName + QStringLiteral(": not a valid archive name"));
    const ArchiveHistory::Version *found = nullptr;
    // found points into this list, so the list must stay alive and unchanged until the call to
    // ArchiveHistory::Undelete.
    const QList<ArchiveHistory::Version> deleted = ArchiveHistory::DeletedArchives(folder);
    for (const ArchiveHistory::Version &archive : deleted) {
        if (archive.archiveName == name) {
            found = &archive; // newest first: the one deleted last
            break;
        }
    }
    if (!found)
        return Fail(ExitCannotRead, QStringLiteral("%1: no deleted archive named %2 (kvn history --deleted %1 lists them)")
                                        .arg(QDir::toNativeSeparators(folder), options.operands.at(1)));

    const auto held = HoldFolder(folder);
    if (!held)
        return Fail(ExitFolderBusy);
    const QString target = QDir(folder).filePath(newName);
    QString reason;
    switch (ArchiveHistory::Undelete(*found, target, &reason)) {
    case ArchiveHistory::BringBack::Done:
        break;
    // Has its own message because the user can solve it by giving a NEW_NAME; for other failures
    // the reason filled in by the call is passed on.
    case ArchiveHistory::BringBack::NameTaken:
        return Fail(ExitCannotWrite, QStringLiteral("%1: an archive has this name; give the one brought back another "
                                                    "(kvn undelete FOLDER NAME NEW_NAME)")
                                         .arg(QDir::toNativeSeparators(target)));
    case ArchiveHistory::BringBack::Failed:
        return Fail(ExitCannotWrite, reason);
    }
    WriteOut(context, QStringLiteral("brought back %1\n").arg(newName).toLocal8Bit());
    return Failure();
}

} // namespace Kvn

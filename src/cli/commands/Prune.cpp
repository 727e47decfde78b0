/*
 * Thins the archive history of one existing folder while holding its lock, and prints how many
 * files were removed.
 */
#include "cli/commands/Prune.h"

#include "cli/Streams.h"
#include "core/store/ArchiveHistory.h"

namespace Kvn {

Prune::Prune()
    : Command("prune",
              {
                  {"FOLDER", "thin the history of the archives of FOLDER as the [History]\n"
                             "settings say (as the program does after each save); prints how\n"
                             "many files it removed"},
              },
              1, 1)
{
}

QStringList Prune::Folders(const Options &options) const
{
    return {options.operands.value(0)};
}

Failure Prune::Execute(Context &context) const
{
    QString folder;
    if (Failure failure = ExistingFolder(context.options.operands.at(0), &folder))
        return failure;
    const auto held = HoldFolder(folder);
    if (!held)
        return Fail(ExitFolderBusy);
    const int removed = ArchiveHistory::PruneFolder(folder);
    // The result of WriteOut is ignored on purpose: the files are gone by now, so an output that
    // cannot take the line does not turn the run into a failure.
    WriteOut(context, QStringLiteral("removed %1\n").arg(removed).toLocal8Bit());
    return Failure();
}

} // namespace Kvn

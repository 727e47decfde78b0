/*
 * Lists the conflict copies found beside a folder's archives, one tab-separated line for each
 * copy. ConflictCopies::Find groups the file names by archive, the groups are flattened into one
 * buffer, and that buffer is written in a single call. An empty buffer means that no copy was
 * found and ends the command with ExitNoMatch before anything is written.
 */
#include "cli/commands/Conflicts.h"

#include "cli/Streams.h"
#include "core/archive/ConflictCopies.h"
#include "core/archive/PathRules.h"

#include <QDir>

namespace Kvn {

Conflicts::Conflicts()
    : Command("conflicts",
              {
                  {"FOLDER", "list the conflict copies that sync programs (Syncthing, Nextcloud,\n"
                             "ownCloud, Dropbox, Seafile) left beside the archives of FOLDER, one\n"
                             "a line: ARCHIVE<TAB>COPY<TAB>DATE<TAB>PROGRAM (exit 1: none)"},
              },
              1, 1)
{
}

QStringList Conflicts::Folders(const Options &options) const
{
    return {options.operands.value(0)};
}

namespace {

// Without a default case, a compiler that warns about unhandled enumerators can point out a new
// tool. A value outside the cases leaves the program field empty.
const char *ToolName(ConflictCopies::Tool tool)
{
    switch (tool) {
    case ConflictCopies::Tool::Syncthing:
        return "Syncthing";
    case ConflictCopies::Tool::Nextcloud:
        return "Nextcloud";
    case ConflictCopies::Tool::Dropbox:
        return "Dropbox";
    case ConflictCopies::Tool::Seafile:
        return "Seafile";
    }
    return "";
}

} // namespace

Failure Conflicts::Execute(Context &context) const
{
    QString folder;
    if (Failure failure = ExistingFolder(context.options.operands.at(0), &folder))
        return failure;
    const QStringList names =
        PathRules::ListFiles(folder, QLatin1Char('*') + PathRules::kArchiveExtension, QDir::Name);
    QByteArray out;
    for (const auto &[archive, copies] : ConflictCopies::Find(names)) {
        for (const ConflictCopies::Copy &copy : copies) {
            const QString made = ConflictCopies::MadeText(copy);
            // The archive name comes from Find without its extension, so it is added back here;
            // copy.fileName is printed as it stands.
            out += (archive + PathRules::kArchiveExtension + QLatin1Char('\t') + copy.fileName + QLatin1Char('\t') +
                    made + QLatin1Char('\t') + QLatin1String(ToolName(copy.tool)) + QLatin1Char('\n'))
                       .toLocal8Bit();
        }
    }
    if (out.isEmpty())
        return Fail(ExitNoMatch);
    if (!WriteOut(context, out))
        return Fail(ExitCannotWrite, QStringLiteral("cannot write standard output"));
    return Failure();
}

} // namespace Kvn

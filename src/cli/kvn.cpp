// kvn: the command-line companion of Tessaveldrimoor. Reads, writes, re-keys and searches
// archive files with the same reader and writer as the program. This file is the entry
// point and the list of commands; each command lives in src/cli/commands/ (see Command.h
// for how to add one).

#include "BuildVersion.h"
#include "cli/Command.h"
#include "cli/KvnSettings.h"
#include "cli/Streams.h"
#include "cli/commands/Backup.h"
#include "cli/commands/Cat.h"
#include "cli/commands/Conflicts.h"
#include "cli/commands/Grep.h"
#include "cli/commands/History.h"
#include "cli/commands/Info.h"
#include "cli/commands/Merge.h"
#include "cli/commands/Passwd.h"
#include "cli/commands/Prune.h"
#include "cli/commands/Restore.h"
#include "cli/commands/Undelete.h"
#include "cli/commands/Write.h"
#include "core/store/ArchiveFile.h"
#include "core/store/FolderJournal.h"
#include "core/store/MemoryTuning.h"
#include "core/store/ProcessHardening.h"

#include <QCoreApplication>

#include <cstdio>

#if defined(Q_OS_WIN)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

using namespace Kvn;

// The registry: every command once, in the order --help lists them.
void addCommands(Registry *registry)
{
    registry->Add<Cat>();
    registry->Add<Write>();
    registry->Add<Info>();
    registry->Add<Passwd>();
    registry->Add<Grep>();
    registry->Add<Backup>();
    registry->Add<Restore>();
    registry->Add<Merge>();
    registry->Add<Conflicts>();
    registry->Add<History>();
    registry->Add<Undelete>();
    registry->Add<Prune>();
}

} // namespace

int main(int argc, char *argv[])
{
    ProcessHardening::Apply();
    MemoryTuning::Apply();
    Context context;
    ReserveStandardStreams(&context.closed);
    QCoreApplication application(argc, argv);
#if defined(Q_OS_WIN)
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // Test seam: a shorter wait for a folder another writer holds (never a longer one).
    const int writerWaitMs = qEnvironmentVariableIntValue("TESSAVELDRIMOOR_TEST_WRITER_WAIT_MS");
    if (writerWaitMs > 0 && writerWaitMs < kFolderWait.count())
        FolderJournal::SetWriterWait(std::chrono::milliseconds(writerWaitMs));

    Registry registry;
    addCommands(&registry);
    if (Failure failure = registry.Parse(QCoreApplication::arguments(), &context.options))
        return Report(failure);
    if (context.options.help) {
        std::fputs(registry.Help().constData(), stdout);
        return ExitOk;
    }
    if (context.options.version) {
        std::fputs("kvn (Tessaveldrimoor) " TESSA_VERSION_STRING "\n", stdout);
        return ExitOk;
    }
    const Command &command = *registry.Find(context.options.command);
    if (command.NeedsKey()) {
        if (Failure failure = LoadSettings(context))
            return Report(failure);
    }
    const Failure outcome = command.Run(context);
    ArchiveFile::ClearKeyCache();
    return Report(outcome);
}

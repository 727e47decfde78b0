#include "core/store/ProcessHardening.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/prctl.h>
#endif

namespace ProcessHardening {

#if !defined(Q_OS_WIN)
namespace {

void warnCoreDumpsOn(const char *call, int error)
{
    std::fprintf(stderr, "warning: core dumps could not be turned off (%s: %s); a crash may write the notes "
                         "in memory to a core file\n",
                 call, std::strerror(error));
}

} // namespace
#endif

void Apply()
{
#if defined(Q_OS_WIN)
    // No "program has stopped working" dialog (and no crash report with a memory dump)
    // and no system message box for a missing drive: the program fails quietly.
    const UINT mode = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;
    SetErrorMode(GetErrorMode() | mode);
#else
    // Both: where a pipe handler takes core dumps (systemd-coredump, apport) the size
    // limit alone does not stop one, and a process that is not dumpable is never dumped.
    const rlimit noCore {};
    if (setrlimit(RLIMIT_CORE, &noCore) != 0)
        warnCoreDumpsOn("setrlimit", errno);
#if defined(Q_OS_LINUX)
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        warnCoreDumpsOn("prctl", errno);
#endif
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

} // namespace ProcessHardening

#include "store/ProcessHardening.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/prctl.h>
#endif

namespace ProcessHardening {

void Apply()
{
#if defined(Q_OS_WIN)
    // No "program has stopped working" dialog (and no crash report with a memory dump)
    // and no system message box for a missing drive: the program fails quietly.
    const UINT mode = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;
    SetErrorMode(GetErrorMode() | mode);
#else
    rlimit noCore {};
    setrlimit(RLIMIT_CORE, &noCore);
#if defined(Q_OS_LINUX)
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

} // namespace ProcessHardening

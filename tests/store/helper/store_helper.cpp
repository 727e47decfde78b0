// What tst_store can only see in a separate process:
//   store_helper hardening                     applies the process settings, prints
//                                              "dumpable=N core=N"
//   store_helper hardening-refused             the same where the system refuses setrlimit
//                                              and prctl (a seccomp filter); prints "ran on"
//   store_helper save-past-size-limit ARCHIVE  applies them, then saves a text larger than a
//                                              4 KiB file-size limit; prints "code=N ERROR"
//   store_helper kill-in-save ARCHIVE [named]  saves, and is killed once the new archive is
//                                              written and synced (named: with a named
//                                              scratch file)
//   store_helper hold-lock FOLDER              holds the folder's writer lock, prints "held",
//                                              and lets it go when standard input ends
//   store_helper kill-in-history ARCHIVE STEP [copy] [named]
//                                              saves "the new text" under "pw" over the
//                                              archive and is killed at STEP: write, verify,
//                                              replace (before the history keeps the old
//                                              file) or kept (the history has it, the
//                                              archive is not replaced yet); copy: no hard
//                                              links; named: a named scratch file
#include "core/store/ArchiveFile.h"
#include "core/store/ArchiveHistory.h"
#include "core/store/CRandomRange.h"
#include "core/store/FolderJournal.h"
#include "core/store/ProcessHardening.h"

#include <QCoreApplication>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>

#if defined(Q_OS_UNIX)
#include <sys/resource.h>
#endif
#if defined(Q_OS_LINUX)
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// From here on setrlimit and prctl fail with EPERM, as in a locked-down sandbox.
bool refuseLimitsAndPrctl()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_prlimit64, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_setrlimit, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_prctl, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
    };
    const sock_fprog program {static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace
#endif

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString command = arguments.value(0);
    CRandomRange random;
    random.SetRange(127, 255);

#if defined(Q_OS_LINUX)
    if (command == QLatin1String("hardening")) {
        ProcessHardening::Apply();
        rlimit core {};
        getrlimit(RLIMIT_CORE, &core);
        std::printf("dumpable=%d core=%llu\n", prctl(PR_GET_DUMPABLE, 0, 0, 0, 0),
                    static_cast<unsigned long long>(core.rlim_cur));
        return 0;
    }
    if (command == QLatin1String("hardening-refused")) {
        if (!refuseLimitsAndPrctl())
            return 3;
        ProcessHardening::Apply();
        std::printf("ran on\n");
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(0); // no exit handlers: a leak checker's own prctl would fail here
    }
    if (command == QLatin1String("save-past-size-limit") && arguments.size() == 2) {
        ProcessHardening::Apply();
        rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 2;
        const ArchiveFile::WriteResult result =
            ArchiveFile::Write(arguments.at(1), "pw", QByteArray(100000, 'n'), random);
        std::printf("code=%d %s\n", ArchiveFile::CodeNumber(result.code), result.errorText.toLocal8Bit().constData());
        return 0;
    }
#endif
#if defined(Q_OS_UNIX)
    if (command == QLatin1String("kill-in-save") && arguments.size() >= 2) {
        ArchiveFile::SetUnnamedScratchFiles(arguments.value(2) != QLatin1String("named"));
        ArchiveFile::SetSaveHook([](ArchiveFile::SaveStep step, const QString &) {
            if (step == ArchiveFile::SaveStep::Verify)
                std::raise(SIGKILL);
            return true;
        });
        const ArchiveFile::WriteResult result =
            ArchiveFile::Write(arguments.at(1), "pw", QByteArray(1 << 20, 'n'), random);
        std::printf("not killed: code=%d\n", ArchiveFile::CodeNumber(result.code));
        return 0;
    }
#endif
#if defined(Q_OS_UNIX)
    if (command == QLatin1String("kill-in-history") && arguments.size() >= 3) {
        const QString step = arguments.at(2);
        ArchiveHistory::SetHardLinks(!arguments.contains(QLatin1String("copy")));
        ArchiveFile::SetUnnamedScratchFiles(!arguments.contains(QLatin1String("named")));
        ArchiveFile::SetSaveHook([step](ArchiveFile::SaveStep at, const QString &) {
            if ((at == ArchiveFile::SaveStep::Write && step == QLatin1String("write"))
                || (at == ArchiveFile::SaveStep::Verify && step == QLatin1String("verify"))
                || (at == ArchiveFile::SaveStep::Replace && step == QLatin1String("replace")))
                std::raise(SIGKILL);
            return true;
        });
        ArchiveHistory::SetStepHook([step](ArchiveHistory::Step at, const QString &) {
            if (at == ArchiveHistory::Step::Kept && step == QLatin1String("kept"))
                std::raise(SIGKILL);
        });
        const ArchiveFile::WriteResult result = ArchiveFile::Write(arguments.at(1), "pw", "the new text", random);
        std::printf("not killed: code=%d\n", ArchiveFile::CodeNumber(result.code));
        return 0;
    }
#endif
    if (command == QLatin1String("hold-lock") && arguments.size() == 2) {
        const FolderJournal::FolderLock lock(arguments.at(1), true);
        std::printf(lock.held() ? "held\n" : "not held\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        return 0;
    }
    std::fprintf(stderr, "store_helper: unknown command\n");
    return 2;
}

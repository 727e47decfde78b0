// What tst_store can only see in a separate process:
//   store_helper hardening                     applies the process settings, prints
//                                              "dumpable=N core=N"
//   store_helper save-past-size-limit ARCHIVE  applies them, then saves a text larger than a
//                                              4 KiB file-size limit; prints "code=N ERROR"
//   store_helper kill-in-save ARCHIVE [named]  saves, and is killed once the new archive is
//                                              written and synced (named: with a named
//                                              scratch file)
#include "store/ArchiveFile.h"
#include "store/CRandomRange.h"
#include "store/ProcessHardening.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>

#if defined(Q_OS_UNIX)
#include <sys/resource.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/prctl.h>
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
    if (command == QLatin1String("save-past-size-limit") && arguments.size() == 2) {
        ProcessHardening::Apply();
        rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 2;
        const ArchiveFile::WriteResult result =
            ArchiveFile::Write(arguments.at(1), "pw", QByteArray(100000, 'n'), random);
        std::printf("code=%d %s\n", result.code, result.errorText.toLocal8Bit().constData());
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
        std::printf("not killed: code=%d\n", result.code);
        return 0;
    }
#endif
    std::fprintf(stderr, "store_helper: unknown command\n");
    return 2;
}

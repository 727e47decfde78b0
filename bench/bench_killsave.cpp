// Kill harness for the archive save: saves a large text over an existing archive many
// times, kills the save (SIGKILL), and counts what each kill left in the folder:
//   old       the archive still holds its old text
//   new       the archive holds the new text
//   damaged   anything else: unreadable, or a text that is neither
//   leftover  kills after which another file lay beside the archive (files in total): as
//             the kill left the folder, and after the recovery that comes next (in turn the
//             next save of the archive and the next start of the program)
//   history   versions of the archive's history that do not open as one of the two texts
//             (damaged), and kills after which a version was the archive's own file (a
//             duplicate), as killed and after the recovery
// Three ways of saving, each killed `rounds` times:
//   kvn write          `kvn write`, killed at a random moment (unnamed scratch files where
//                      the system has them)
//   named              a save with named scratch files (as on systems without unnamed ones),
//                      killed at a random moment; run by this program in a child process
//   killed at rename   the same, killed just before its scratch file takes the archive's
//                      place: every kill leaves the complete new archive under a hidden name
// Random kill moments are spread evenly over 0 .. 1.2 x the time an undisturbed save takes.
// Usage: bench_killsave [--rounds N] [--mib N] [--version 2|3] [--kvn PATH] [FOLDER]
// (defaults: 300 rounds, 20 MiB, version 2, the kvn built beside this program, a temporary
// folder). Exit 0 when no kill damaged the archive and nothing was left after recovery.
// Linux/POSIX only. ctest runs a short round of it (--rounds 3 --mib 1) to show it still runs.

#include "core/backup/ZipBackup.h"
#include "core/store/ArchiveFile.h"
#include "core/store/ArchiveHistory.h"
#include "core/store/CRandomRange.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kPassword = "kill harness";

// Version-3 archives with cheap key costs (the header records them): the kills, not the
// derivations, are measured.
const ArchiveFile::KdfParams kCheapKdf{1, 8};

struct Options
{
    int rounds = 300;
    int mib = 20;
    int version = 2;
    QString kvn;
    QString folder;
};

// The child's part of the named paths: bench_killsave --child-save ARCHIVE TEXT VERSION [rename].
int childSave(const QStringList &arguments)
{
    ArchiveFile::SetKdfParamsForTesting(kCheapKdf);
    ArchiveFile::SetUnnamedScratchFiles(false);
    if (arguments.value(5) == QLatin1String("rename")) {
        ArchiveFile::SetSaveHook([](ArchiveFile::SaveStep step, const QString &) {
            if (step == ArchiveFile::SaveStep::Replace)
                std::raise(SIGKILL);
            return true;
        });
    }
    QFile file(arguments.value(3));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    CRandomRange random;
    random.SetRange(127, 255);
    random.Seed();
    return ArchiveFile::CodeNumber(ArchiveFile::Write(arguments.value(2), kPassword, file.readAll(), random, ArchiveFile::FormatFromNumber(arguments.value(4).toInt())).code);
}

// The settings file kvn is given: the cheap key costs for new salts.
QString &settingsPath()
{
    static QString path;
    return path;
}

// Starts `kvn write` on `archive` with the text from the file `textPath` on standard input
// (a file, so nothing here has to keep feeding a pipe) and the password on descriptor 5
// (from `passwordFd`). The caller waits or kills.
void startWrite(QProcess &process, const QString &kvn, const QString &archive, const QString &textPath,
                int passwordFd)
{
    process.setChildProcessModifier([passwordFd]() {
        if (passwordFd == 5)
            ::fcntl(5, F_SETFD, 0);
        else
            ::dup2(passwordFd, 5);
    });
    process.setStandardInputFile(textPath);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(kvn, {QStringLiteral("--settings"), settingsPath(), QStringLiteral("write"),
                        QStringLiteral("--password-fd"), QStringLiteral("5"), archive});
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == QLatin1String("--child-save"))
        return childSave(arguments);
    Options options;
    options.kvn = QStringLiteral(TESSA_KVN_PATH);
    for (int n = 1; n < arguments.size(); ++n) {
        const QString argument = arguments.at(n);
        if (argument == QLatin1String("--rounds") && n + 1 < arguments.size())
            options.rounds = arguments.at(++n).toInt();
        else if (argument == QLatin1String("--mib") && n + 1 < arguments.size())
            options.mib = arguments.at(++n).toInt();
        else if (argument == QLatin1String("--version") && n + 1 < arguments.size())
            options.version = arguments.at(++n).toInt();
        else if (argument == QLatin1String("--kvn") && n + 1 < arguments.size())
            options.kvn = arguments.at(++n);
        else
            options.folder = argument;
    }

    QTemporaryDir temporary(options.folder.isEmpty() ? QString()
                                                     : options.folder + QStringLiteral("/killsave-XXXXXX"));
    if (!temporary.isValid() || options.rounds < 1 || options.mib < 1
        || (options.version != 2 && options.version != 3)) {
        std::fprintf(stderr, "usage: bench_killsave [--rounds N] [--mib N] [--version 2|3] [--kvn PATH] [FOLDER]\n");
        return 2;
    }
    ArchiveFile::SetKdfParamsForTesting(kCheapKdf);
    const QDir folder(temporary.path());
    const QString archive = folder.filePath(QStringLiteral("Notes.kvn"));
    // The password, the settings and the new text live outside the folder that is checked
    // for leftovers.
    QTemporaryDir passwordFolder;
    QFile password(passwordFolder.filePath(QStringLiteral("password")));
    if (!password.open(QIODevice::ReadWrite) || password.write(kPassword + '\n') != kPassword.size() + 1)
        return 1;
    settingsPath() = passwordFolder.filePath(QStringLiteral("kvn.ini"));
    {
        QFile settings(settingsPath());
        const QByteArray text = "[Setup]\r\nNewArchiveKdf=" + QByteArray::number(kCheapKdf.opsLimit) + ","
            + QByteArray::number(kCheapKdf.memoryKiB) + "\r\n";
        if (!settings.open(QIODevice::WriteOnly) || settings.write(text) != text.size())
            return 1;
    }

    const qsizetype size = qsizetype(options.mib) << 20;
    QByteArray oldText(size, Qt::Uninitialized);
    QByteArray newText(size, Qt::Uninitialized);
    QRandomGenerator generator(2024);
    for (qsizetype n = 0; n < size; ++n) {
        oldText[n] = char('a' + generator.bounded(26));
        newText[n] = char('A' + generator.bounded(26));
    }
    const QString textPath = passwordFolder.filePath(QStringLiteral("new text"));
    {
        QFile file(textPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(newText) != newText.size())
            return 1;
    }
    CRandomRange random;
    random.SetRange(127, 255);
    random.Seed();
    auto resetArchive = [&]() {
        return ArchiveFile::Write(archive, kPassword, oldText, random, ArchiveFile::FormatFromNumber(options.version)).code == ArchiveFile::Code::Ok;
    };
    // The archive's history: versions that do not open as one of the texts, and versions
    // that are the archive's own file.
    auto historyState = [&](int *damaged, int *duplicates) {
        struct stat current {};
        const bool exists = ::stat(QFile::encodeName(archive).constData(), &current) == 0;
        for (const ArchiveHistory::Version &version : ArchiveHistory::Versions(archive)) {
            const ArchiveFile::ReadResult read = ArchiveFile::Read(version.path, kPassword);
            if (read.code != ArchiveFile::Code::Ok || (read.text != oldText && read.text != newText))
                ++*damaged;
            struct stat kept {};
            if (exists && ::stat(QFile::encodeName(version.path).constData(), &kept) == 0
                && kept.st_ino == current.st_ino && kept.st_dev == current.st_dev)
                ++*duplicates;
        }
    };
    auto others = [&]() {
        QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.removeOne(QStringLiteral("Notes.kvn"));
        return names;
    };

    using Starter = std::function<void(QProcess &process)>;
    const Starter kvnWrite = [&](QProcess &process) {
        startWrite(process, options.kvn, archive, textPath, password.handle());
    };
    auto childSaveStarter = [&](bool atRename) -> Starter {
        return [&, atRename](QProcess &process) {
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(QProcess::nullDevice());
            QStringList childArguments{QStringLiteral("--child-save"), archive, textPath,
                                       QString::number(options.version)};
            if (atRename)
                childArguments << QStringLiteral("rename");
            process.start(QCoreApplication::applicationFilePath(), childArguments);
        };
    };

    bool sound = true;
    // One way of saving: `rounds` kills, each followed by a recovery. `randomKill`: the
    // harness kills at a random moment; otherwise the save kills itself.
    auto killPath = [&](const char *what, const Starter &start, bool randomKill) -> bool {
        // How long an undisturbed save takes: median of 5.
        std::vector<qint64> durations;
        for (int run = 0; run < 5 && randomKill; ++run) {
            if (!resetArchive() || !password.seek(0))
                return false;
            QProcess process;
            QElapsedTimer timer;
            timer.start();
            start(process);
            if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
                || process.exitCode() != 0) {
                std::fprintf(stderr, "%s: the undisturbed save failed\n", what);
                return false;
            }
            durations.push_back(timer.nsecsElapsed() / 1000);
        }
        qint64 windowMicroseconds = 0;
        if (randomKill) {
            std::sort(durations.begin(), durations.end());
            const qint64 saveMicroseconds = durations[durations.size() / 2];
            windowMicroseconds = saveMicroseconds * 12 / 10;
            std::printf("%s: undisturbed save of %d MiB (version %d): median %.1f ms (min %.1f, max %.1f)\n", what,
                        options.mib, options.version, saveMicroseconds / 1000.0, durations.front() / 1000.0,
                        durations.back() / 1000.0);
        }

        int oldCount = 0, newCount = 0, damagedCount = 0, finishedBeforeKill = 0;
        int leftoverAsKilled = 0, leftoverFiles = 0, leftoverAfterSave = 0, leftoverAfterStart = 0;
        int historyDamaged = 0, duplicatesAsKilled = 0, duplicatesAfter = 0;
        for (int round = 0; round < options.rounds; ++round) {
            if (!resetArchive() || !password.seek(0))
                return false;
            QProcess process;
            QElapsedTimer timer;
            timer.start();
            start(process);
            if (randomKill) {
                const qint64 killAt = windowMicroseconds * round / options.rounds
                    + qint64(generator.bounded(quint32(qMax<qint64>(1, windowMicroseconds / options.rounds))));
                const qint64 left = killAt - timer.nsecsElapsed() / 1000;
                if (left > 0)
                    QThread::usleep(static_cast<unsigned long>(left));
                if (process.state() == QProcess::NotRunning || process.waitForFinished(0))
                    ++finishedBeforeKill;
                process.kill();
            }
            process.waitForFinished(60000);

            const ArchiveFile::ReadResult result = ArchiveFile::Read(archive, kPassword);
            if (result.code == ArchiveFile::Code::Ok && result.text == oldText)
                ++oldCount;
            else if (result.code == ArchiveFile::Code::Ok && result.text == newText)
                ++newCount;
            else
                ++damagedCount;
            {
                int duplicates = 0;
                historyState(&historyDamaged, &duplicates);
                duplicatesAsKilled += duplicates > 0 ? 1 : 0;
            }
            const QStringList asKilled = others();
            if (!asKilled.isEmpty()) {
                ++leftoverAsKilled;
                leftoverFiles += int(asKilled.size());
            }
            // The recovery, in turn: the next save of the archive, the next start.
            const bool bySave = round % 2 == 0;
            if (bySave)
                resetArchive();
            else
                ZipBackup::FinishInterruptedRestore(folder.path());
            {
                int duplicates = 0;
                historyState(&historyDamaged, &duplicates);
                duplicatesAfter += duplicates > 0 ? 1 : 0;
            }
            const QStringList after = others();
            if (!after.isEmpty()) {
                ++(bySave ? leftoverAfterSave : leftoverAfterStart);
                std::printf("%s, round %d: after the next %s left %s\n", what, round, bySave ? "save" : "start",
                            qPrintable(after.join(QStringLiteral(", "))));
                for (const QString &name : after)
                    QFile::remove(folder.filePath(name));
            }
        }
        std::printf("%s: %d kills: old %d, new %d, damaged %d; leftover as killed %d (%d files), after the next "
                    "save %d, after the next start %d",
                    what, options.rounds, oldCount, newCount, damagedCount, leftoverAsKilled, leftoverFiles,
                    leftoverAfterSave, leftoverAfterStart);
        if (randomKill)
            std::printf("; %d saves had ended before their kill", finishedBeforeKill);
        std::printf("; history: damaged versions %d, a duplicate as killed %d, after the recovery %d\n",
                    historyDamaged, duplicatesAsKilled, duplicatesAfter);
        return damagedCount == 0 && leftoverAfterSave == 0 && leftoverAfterStart == 0 && historyDamaged == 0
            && duplicatesAfter == 0;
    };

    std::printf("folder %s\n", qPrintable(folder.path()));
    sound = killPath("kvn write", kvnWrite, true) && sound;
    sound = killPath("named", childSaveStarter(false), true) && sound;
    sound = killPath("killed at rename", childSaveStarter(true), false) && sound;
    return sound ? 0 : 1;
}

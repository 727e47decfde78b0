// Kill harness for the archive save: runs `kvn write` of a large text over an existing
// archive many times, kills it (SIGKILL) at a random moment of the save, and counts what
// each kill left in the folder:
//   old       the archive still holds its old text
//   new       the archive holds the new text
//   damaged   anything else: unreadable, or a text that is neither
//   leftover  kills after which another file lay beside the archive (files in total)
// Kill moments are spread evenly over 0 .. 1.2 x the time an undisturbed save takes.
// Usage: bench_killsave [--rounds N] [--mib N] [--kvn PATH] [FOLDER]
// (defaults: 300 rounds, 20 MiB, the kvn built beside this program, a temporary folder).
// Linux/POSIX only. ctest runs a short round of it (--rounds 3 --mib 1) to show it still runs.

#include "core/store/ArchiveFile.h"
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
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QByteArray kPassword = "kill harness";

struct Options
{
    int rounds = 300;
    int mib = 20;
    QString kvn;
    QString folder;
};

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
    process.start(kvn, {QStringLiteral("write"), QStringLiteral("--password-fd"), QStringLiteral("5"), archive});
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    Options options;
    options.kvn = QStringLiteral(TESSA_KVN_PATH);
    const QStringList arguments = QCoreApplication::arguments();
    for (int n = 1; n < arguments.size(); ++n) {
        const QString argument = arguments.at(n);
        if (argument == QLatin1String("--rounds") && n + 1 < arguments.size())
            options.rounds = arguments.at(++n).toInt();
        else if (argument == QLatin1String("--mib") && n + 1 < arguments.size())
            options.mib = arguments.at(++n).toInt();
        else if (argument == QLatin1String("--kvn") && n + 1 < arguments.size())
            options.kvn = arguments.at(++n);
        else
            options.folder = argument;
    }

    QTemporaryDir temporary(options.folder.isEmpty() ? QString()
                                                     : options.folder + QStringLiteral("/killsave-XXXXXX"));
    if (!temporary.isValid() || options.rounds < 1 || options.mib < 1) {
        std::fprintf(stderr, "usage: bench_killsave [--rounds N] [--mib N] [--kvn PATH] [FOLDER]\n");
        return 2;
    }
    const QDir folder(temporary.path());
    const QString archive = folder.filePath(QStringLiteral("Notes.kvn"));
    // The password and the new text live outside the folder that is checked for leftovers.
    QTemporaryDir passwordFolder;
    QFile password(passwordFolder.filePath(QStringLiteral("password")));
    if (!password.open(QIODevice::ReadWrite) || password.write(kPassword + '\n') != kPassword.size() + 1)
        return 1;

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
    auto resetArchive = [&]() { return ArchiveFile::Write(archive, kPassword, oldText, random).code == 0; };

    // How long an undisturbed save takes: median of 5.
    std::vector<qint64> durations;
    for (int run = 0; run < 5; ++run) {
        if (!resetArchive() || !password.seek(0))
            return 1;
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        startWrite(process, options.kvn, archive, textPath, password.handle());
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            std::fprintf(stderr, "kvn write failed: %s\n", qPrintable(options.kvn));
            return 1;
        }
        durations.push_back(timer.nsecsElapsed() / 1000);
    }
    std::sort(durations.begin(), durations.end());
    const qint64 saveMicroseconds = durations[durations.size() / 2];
    const qint64 windowMicroseconds = saveMicroseconds * 12 / 10;
    std::printf("folder %s\nundisturbed save of %d MiB: median %.1f ms (min %.1f, max %.1f)\n",
                qPrintable(folder.path()), options.mib, saveMicroseconds / 1000.0, durations.front() / 1000.0,
                durations.back() / 1000.0);

    int oldCount = 0;
    int newCount = 0;
    int damagedCount = 0;
    int leftoverRounds = 0;
    int leftoverFiles = 0;
    int finishedBeforeKill = 0;
    for (int round = 0; round < options.rounds; ++round) {
        if (!resetArchive() || !password.seek(0))
            return 1;
        const qint64 killAt = windowMicroseconds * round / options.rounds
            + qint64(generator.bounded(quint32(qMax<qint64>(1, windowMicroseconds / options.rounds))));
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        startWrite(process, options.kvn, archive, textPath, password.handle());
        const qint64 left = killAt - timer.nsecsElapsed() / 1000;
        if (left > 0)
            QThread::usleep(static_cast<unsigned long>(left));
        if (process.state() == QProcess::NotRunning || process.waitForFinished(0))
            ++finishedBeforeKill;
        process.kill();
        process.waitForFinished(60000);

        const ArchiveFile::ReadResult result = ArchiveFile::Read(archive, kPassword);
        if (result.code == 0 && result.text == oldText)
            ++oldCount;
        else if (result.code == 0 && result.text == newText)
            ++newCount;
        else
            ++damagedCount;
        QStringList others = folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        others.removeOne(QStringLiteral("Notes.kvn"));
        if (!others.isEmpty()) {
            ++leftoverRounds;
            leftoverFiles += int(others.size());
            std::printf("round %d, kill at %.1f ms: left %s\n", round, killAt / 1000.0,
                        qPrintable(others.join(QStringLiteral(", "))));
            for (const QString &name : others)
                QFile::remove(folder.filePath(name));
        }
    }
    std::printf("%d kills: old %d, new %d, damaged %d, leftover %d (%d files); %d saves had ended before "
                "their kill\n",
                options.rounds, oldCount, newCount, damagedCount, leftoverRounds, leftoverFiles, finishedBeforeKill);
    return damagedCount == 0 && leftoverRounds == 0 ? 0 : 1;
}

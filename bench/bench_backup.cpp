// Speed and memory of backup and restore, side by side with Info-ZIP:
//   backup:  ZipBackup::Backup of 1,000 archives of 10 KB (written under a temporary
//            name, read back, checked, synced, put in place) against `zip -q`;
//   restore: ZipBackup::Restore of that backup (every entry checked and unpacked to a
//            temporary file, synced, then renamed into place) against `unzip -q -o` of
//            the same file, into an empty folder; then, for information, over the same
//            archives already on the disk;
//   memory:  the growth of the peak resident size while a 200 MiB archive is backed up
//            and restored, which must stay about one buffer.
// Rounds are paired and take turns (ours first in even rounds, theirs in odd ones) after
// a warm-up; the median of the rounds is compared, the spread is shown.
// Usage: bench_backup [FOLDER] (default: a temporary folder). Build in Release for numbers.
// Besides its own lines it prints one machine-readable line per row:
//   ROW <name> <ours ms> <reference ms> <ratio> <goal>

#include "backup/ZipBackup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kRounds = 7;
constexpr int kArchives = 1000;
constexpr int kArchiveSize = 10 * 1024;

double milliseconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs ours and the reference in turns, each after `prepare` (not timed); prints medians,
// spreads and the ROW line.
void compare(
    const char *row, const char *referenceName, double goal, const std::function<void()> &ours,
    const std::function<void()> &reference, const std::function<void()> &prepare = [] {}, bool machineReadable = true)
{
    prepare();
    ours(); // warm-up: caches, first allocations
    prepare();
    reference();
    std::vector<double> ourTimes, referenceTimes;
    for (int round = 0; round < kRounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            prepare();
            if ((round + turn) % 2 == 0)
                ourTimes.push_back(milliseconds(ours));
            else
                referenceTimes.push_back(milliseconds(reference));
        }
    }
    const double ourMedian = median(ourTimes), referenceMedian = median(referenceTimes);
    const auto [ourMin, ourMax] = std::minmax_element(ourTimes.begin(), ourTimes.end());
    const auto [refMin, refMax] = std::minmax_element(referenceTimes.begin(), referenceTimes.end());
    std::printf("%-22s ours %8.1f ms (%.1f..%.1f)   %-14s %8.1f ms (%.1f..%.1f)   ratio %.2fx (goal <= %.1fx)\n", row,
                ourMedian, *ourMin, *ourMax, referenceName, referenceMedian, *refMin, *refMax,
                ourMedian / referenceMedian, goal);
    if (machineReadable)
        std::printf("ROW %s %.1f %.1f %.3f %.1f\n", row, ourMedian, referenceMedian, ourMedian / referenceMedian, goal);
    std::fflush(stdout);
}

void runTool(const QString &tool, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(tool, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(tool));
        std::exit(1);
    }
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Enciphered archives look like random bytes; written a mebibyte at a time.
bool writeRandomFile(const QString &path, qint64 size, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator generator(seed);
    QByteArray chunk(qMin<qint64>(size, 1024 * 1024), Qt::Uninitialized);
    for (qint64 left = size; left > 0; left -= chunk.size()) {
        generator.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        const qint64 piece = qMin<qint64>(left, chunk.size());
        if (file.write(chunk.constData(), piece) != piece)
            return false;
    }
    return true;
}

void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (zip.isEmpty() || unzip.isEmpty())
        fail("Info-ZIP's zip and unzip are needed");
    QTemporaryDir temporary(argc > 1 ? QString::fromLocal8Bit(argv[1]) + QStringLiteral("/bench-XXXXXX")
                                     : QDir::tempPath() + QStringLiteral("/bench-XXXXXX"));
    if (!temporary.isValid())
        fail("cannot create the benchmark folder");
    QDir root(temporary.path());
    for (const char *name : {"large", "large-backup", "large-restore", "work", "ours", "theirs"})
        root.mkdir(QString::fromLatin1(name));

    // ---- Memory: one 200 MiB archive, first, so that nothing before sets the peak ----------
    {
        const qint64 size = 200LL * 1024 * 1024;
        if (!writeRandomFile(root.filePath(QStringLiteral("large/Large.kvn")), size, 7))
            fail("cannot write the large archive");
        const long before = residentKiB();
        ZipBackup::BackupResult backup;
        const double backupMs = milliseconds([&] {
            backup = ZipBackup::Backup(root.filePath(QStringLiteral("large")), {QStringLiteral("Large.kvn")},
                                       ZipBackup::BackupPath(root.filePath(QStringLiteral("large-backup"))));
        });
        const long afterBackup = peakResidentKiB();
        ZipBackup::RestoreResult restore;
        const double restoreMs = milliseconds([&] {
            restore = ZipBackup::Restore(ZipBackup::BackupPath(root.filePath(QStringLiteral("large-backup"))),
                                         root.filePath(QStringLiteral("large-restore")));
        });
        const long afterRestore = peakResidentKiB();
        if (!backup.ok() || !restore.ok())
            fail("the large archive did not back up and restore");
        std::printf("memory: a 200 MiB archive backs up in %.0f ms and restores in %.0f ms; resident size %ld KiB "
                    "before, peak %ld KiB after the backup and %ld KiB after the restore\n",
                    backupMs, restoreMs, before, afterBackup, afterRestore);
        QDir(root.filePath(QStringLiteral("large"))).removeRecursively();
        QDir(root.filePath(QStringLiteral("large-backup"))).removeRecursively();
        QDir(root.filePath(QStringLiteral("large-restore"))).removeRecursively();
    }

    // ---- 1,000 archives of 10 KB ----------------------------------------------------------
    const QString work = root.filePath(QStringLiteral("work"));
    QStringList names;
    for (int n = 0; n < kArchives; ++n) {
        const QString name = QStringLiteral("Archive%1.kvn").arg(n, 4, 10, QLatin1Char('0'));
        if (!writeRandomFile(QDir(work).filePath(name), kArchiveSize, quint32(100 + n)))
            fail("cannot write the archives");
        names << name;
    }
    const QString ourZip = ZipBackup::BackupPath(root.filePath(QStringLiteral("ours")));
    const QString theirZip = root.filePath(QStringLiteral("theirs/Tessaveldrimoor.ZIP"));
    QStringList zipArguments{QStringLiteral("-q"), theirZip};
    zipArguments += names;

    compare(
        "backup-1000x10kb", "zip -q", 1.0,
        [&] {
            if (!ZipBackup::Backup(work, ZipBackup::ListFiles(work, QStringLiteral("*.kvn")), ourZip).ok())
                fail("backup failed");
        },
        [&] {
            QFile::remove(theirZip); // zip would update an existing file
            runTool(zip, zipArguments, work);
        });

    // Restore into an empty folder, made afresh before each turn. Deleting the last turn's
    // files is brought to the disk first, so that no tool pays for another's leftovers
    // (on a file system mounted with online discard, freeing written blocks is slow).
    const QString restoreFolder = root.filePath(QStringLiteral("restore"));
    auto emptyRestoreFolder = [&] {
        QDir(restoreFolder).removeRecursively();
        root.mkdir(QStringLiteral("restore"));
        ::sync();
    };
    auto ourRestore = [&] {
        if (!ZipBackup::Restore(ourZip, restoreFolder).ok())
            fail("restore failed");
    };
    auto theirRestore = [&] {
        runTool(unzip, {QStringLiteral("-q"), QStringLiteral("-o"), ourZip, QStringLiteral("-d"), restoreFolder}, work);
    };
    compare("restore-1000x10kb", "unzip -q -o", 1.2, ourRestore, theirRestore, emptyRestoreFolder);

    // Over the same archives, already on the disk, as a restore meets them in a working
    // folder: shown for information, the file system's cost of replacing files weighs most.
    auto archivesOnDisk = [&] {
        ourRestore();
        ::sync();
    };
    compare("restore-over-1000x10kb", "unzip -q -o", 1.2, ourRestore, theirRestore, archivesOnDisk, false);
    return 0;
}

// Speed and memory of backup and restore, side by side with Info-ZIP:
//   backup:  ZipBackup::Backup of 1,000 archives of 10 KB (written under a temporary
//            name, read back, checked, synced, put in place) against `zip -q`;
//   restore: ZipBackup::Restore of that backup (every entry checked and unpacked to a
//            temporary file, synced, then renamed into place) against `unzip -q -o` of
//            the same file, into an empty folder; then, for information, over the same
//            archives already on the disk;
//   memory:  the growth of the peak resident size while a 90 MiB archive is backed up
//            and restored, which must stay about one buffer.
// Paired rounds and ROW lines as BenchSupport.h describes them.
// Usage: bench_backup [FOLDER] (default: a temporary folder). Build in Release for numbers.

#include "BenchSupport.h"
#include "core/archive/PathRules.h"
#include "core/backup/ZipBackup.h"
#include "core/store/MemoryTuning.h"
#include "core/store/Scramble.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

#include <unistd.h>

namespace {

constexpr int kRounds = 7;
const int kArchives = Bench::Sized(1000, 20);
constexpr int kArchiveSize = 10 * 1024;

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

// An archive of `size` bytes (a backup holds only archives): the header of an archive
// without filler, then enciphered-looking random bytes as its text and marker, written a
// mebibyte at a time so that writing it sets no peak of memory.
bool writeRandomFile(const QString &path, qint64 size, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const qint64 textLength = size - 31 - 6;
    QByteArray header("Tessaveldrimoor2\r\n\0\0", 20);
    header += ScrambleBytes(QByteArray::number(textLength).rightJustified(8, '0'));
    header += ScrambleBytes(QByteArrayLiteral("000"));
    if (header.size() != 31 || file.write(header) != header.size())
        return false;
    QRandomGenerator generator(seed);
    QByteArray chunk(qMin<qint64>(size, 1024 * 1024), Qt::Uninitialized);
    for (qint64 left = size - header.size(); left > 0; left -= chunk.size()) {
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
    MemoryTuning::Apply(); // the allocator as the program sets it up
    QCoreApplication application(argc, argv);
    const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (zip.isEmpty() || unzip.isEmpty())
        fail("Info-ZIP's zip and unzip are needed");
    QTemporaryDir temporary(Bench::WorkFolderTemplate(argc, argv));
    if (!temporary.isValid())
        fail("cannot create the benchmark folder");
    QDir root(temporary.path());
    for (const char *name : {"large", "large-backup", "large-restore", "work", "ours", "theirs"})
        root.mkdir(QString::fromLatin1(name));

    // ---- Memory: one 90 MiB archive (near the largest), first, so that nothing before sets the peak
    {
        const qint64 size = Bench::Sized<qint64>(90, 2) * 1024 * 1024;
        if (!writeRandomFile(root.filePath(QStringLiteral("large/Large.kvn")), size, 7))
            fail("cannot write the large archive");
        const long before = Bench::ResidentKiB();
        ZipBackup::BackupResult backup;
        const double backupMs = Bench::Milliseconds([&] {
            backup = ZipBackup::Backup(root.filePath(QStringLiteral("large")), {QStringLiteral("Large.kvn")},
                                       ZipBackup::BackupPath(root.filePath(QStringLiteral("large-backup"))));
        });
        const long afterBackup = Bench::PeakResidentKiB();
        ZipBackup::RestoreResult restore;
        const double restoreMs = Bench::Milliseconds([&] {
            restore = ZipBackup::Restore(ZipBackup::BackupPath(root.filePath(QStringLiteral("large-backup"))),
                                         root.filePath(QStringLiteral("large-restore")));
        });
        const long afterRestore = Bench::PeakResidentKiB();
        if (!backup.ok() || !restore.ok())
            fail("the large archive did not back up and restore");
        std::printf("memory: a 90 MiB archive backs up in %.0f ms and restores in %.0f ms; resident size %ld KiB "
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

    Bench::Compare(
        {"backup-1000x10kb", "zip -q", 1.0, false, true, kRounds},
        [&] {
            if (!ZipBackup::Backup(work, PathRules::ListFiles(work, QStringLiteral("*.kvn"), QDir::Unsorted), ourZip).ok())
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
    Bench::Compare({"restore-1000x10kb", "unzip -q -o", 1.2, false, true, kRounds}, ourRestore, theirRestore,
                   emptyRestoreFolder);

    // Over the same archives, already on the disk, as a restore meets them in a working
    // folder: shown for information, the file system's cost of replacing files weighs most.
    auto archivesOnDisk = [&] {
        ourRestore();
        ::sync();
    };
    Bench::Compare({"restore-over-1000x10kb", "unzip -q -o", 1.2, false, false, kRounds}, ourRestore, theirRestore,
                   archivesOnDisk);
    return 0;
}

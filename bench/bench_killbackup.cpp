// Kill harness for backup, restore and the change of a folder's password, the sibling of
// bench_killsave: runs `kvn backup`, `kvn restore`, `kvn passwd --all` and `kvn passwd` of
// every archive of the folder named one by one many times each,
// kills them (SIGKILL) at a random moment, and counts what each kill left:
//   backup:  old / new  the backup file is byte for byte the previous one or the new one
//            damaged    anything else
//   restore: old / new  every archive of the folder is the old one / the backup's
//            mixed      some archives old and some new, or any other content
//   passwd (--all, and of the archives named):
//            old / new  every archive of the folder opens with the old / the new password
//            mixed      some with the old and some with the new, or any other content
//   leftover            kills after which another file lay beside the backup file or the
//                       archives (backup: also counted after the next backup, which
//                       clears away what a killed one left)
// Restore and passwd are counted twice: as the kill left it, and after the next start of the program
// (ZipBackup::FinishInterruptedRestore, which the main window runs at start).
// Kill moments are spread evenly over 0 .. 1.2 x the time an undisturbed run takes.
// Usage: bench_killbackup [--rounds N] [--archives N] [--kvn PATH] [FOLDER]
// (defaults: 300 rounds, 200 archives of 10 KB, the kvn built beside, a temporary folder).
// Linux/POSIX only; run by hand, never as a test.

#include "core/backup/ZipBackup.h"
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
#include <functional>
#include <optional>
#include <vector>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The file kvn reads its standard input from (the passwords of passwd), if any.
QString &standardInput()
{
    static QString path;
    return path;
}

// Starts kvn with its output thrown away, and the timer with it.
void startKvn(QProcess &process, QElapsedTimer &timer, const QString &kvn, const QStringList &arguments)
{
    if (!standardInput().isEmpty())
        process.setStandardInputFile(standardInput());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    timer.start();
    process.start(kvn, arguments);
}

qint64 runOnce(const QString &kvn, const QStringList &arguments)
{
    QProcess process;
    QElapsedTimer timer;
    startKvn(process, timer, kvn, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1000;
}

// Median of five undisturbed runs, in microseconds.
qint64 undisturbed(const QString &kvn, const QStringList &arguments, const std::function<void()> &reset)
{
    std::vector<qint64> times;
    for (int n = 0; n < 5; ++n) {
        reset();
        times.push_back(runOnce(kvn, arguments));
        if (times.back() < 0)
            return -1;
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

void killAt(const QString &kvn, const QStringList &arguments, qint64 microseconds)
{
    QProcess process;
    QElapsedTimer timer;
    startKvn(process, timer, kvn, arguments);
    const qint64 left = microseconds - timer.nsecsElapsed() / 1000;
    if (left > 0)
        QThread::usleep(static_cast<unsigned long>(left));
    process.kill();
    process.waitForFinished(60000);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    int rounds = 300;
    int archives = 200;
    QString kvn = QStringLiteral(TESSA_KVN_PATH);
    QString base;
    const QStringList arguments = QCoreApplication::arguments();
    for (int n = 1; n < arguments.size(); ++n) {
        if (arguments.at(n) == QLatin1String("--rounds") && n + 1 < arguments.size())
            rounds = arguments.at(++n).toInt();
        else if (arguments.at(n) == QLatin1String("--archives") && n + 1 < arguments.size())
            archives = arguments.at(++n).toInt();
        else if (arguments.at(n) == QLatin1String("--kvn") && n + 1 < arguments.size())
            kvn = arguments.at(++n);
        else
            base = arguments.at(n);
    }
    QTemporaryDir temporary(base.isEmpty() ? QString() : base + QStringLiteral("/killbackup-XXXXXX"));
    if (!temporary.isValid() || rounds < 1 || archives < 1) {
        std::fprintf(stderr, "usage: bench_killbackup [--rounds N] [--archives N] [--kvn PATH] [FOLDER]\n");
        return 2;
    }
    const QDir root(temporary.path());
    for (const char *name : {"work", "backup", "new"})
        root.mkdir(QString::fromLatin1(name));
    const QString work = root.filePath(QStringLiteral("work"));
    const QString backup = root.filePath(QStringLiteral("backup"));
    const QString zipPath = ZipBackup::BackupPath(backup);

    // The old and the new archives: the same names, other texts.
    CRandomRange random;
    random.SetRange(127, 255);
    QRandomGenerator generator(2024);
    QStringList names;
    QList<QByteArray> oldFiles, newFiles;
    for (int n = 0; n < archives; ++n) {
        const QString name = QStringLiteral("Archive%1.kvn").arg(n, 4, 10, QLatin1Char('0'));
        names << name;
        for (QList<QByteArray> *files : {&oldFiles, &newFiles}) {
            QByteArray text(10 * 1024, Qt::Uninitialized);
            for (char &c : text)
                c = char('a' + generator.bounded(26));
            const QString path = root.filePath(QStringLiteral("new/x.kvn"));
            if (ArchiveFile::Write(path, "pw", text, random).code != ArchiveFile::Code::Ok)
                return 1;
            *files << readAll(path);
        }
    }
    QFile::remove(root.filePath(QStringLiteral("new/x.kvn")));
    auto putArchives = [&](const QList<QByteArray> &files) {
        for (const QString &name : entries(work))
            QFile::remove(QDir(work).filePath(name));
        for (int n = 0; n < archives; ++n)
            writeAll(QDir(work).filePath(names.at(n)), files.at(n));
    };

    // ---- backup -------------------------------------------------------------------------
    putArchives(oldFiles);
    if (!ZipBackup::Backup(work, names, zipPath).ok())
        return 1;
    const QByteArray oldZip = readAll(zipPath);
    putArchives(newFiles);
    const QStringList backupArguments{QStringLiteral("backup"), work, backup};
    auto resetBackup = [&] { writeAll(zipPath, oldZip); };
    const qint64 backupTime = undisturbed(kvn, backupArguments, resetBackup);
    if (backupTime < 0) {
        std::fprintf(stderr, "kvn backup failed: %s\n", qPrintable(kvn));
        return 1;
    }
    const QByteArray newZip = readAll(zipPath);
    // Kills a run of kvn in round `round`, at a moment spread evenly over 1.2 x `time`.
    auto killInRound = [&](const QStringList &commandArguments, qint64 time, int round) {
        const qint64 window = time * 12 / 10;
        killAt(kvn, commandArguments,
               window * round / rounds + qint64(generator.bounded(quint32(qMax<qint64>(1, window / rounds)))));
    };
    int oldCount = 0, newCount = 0, damaged = 0, leftoverAsKilled = 0, leftover = 0;
    const auto othersInBackupFolder = [&] {
        QStringList others = entries(backup);
        others.removeOne(ZipBackup::kFileName);
        return others;
    };
    for (int round = 0; round < rounds; ++round) {
        resetBackup();
        killInRound(backupArguments, backupTime, round);
        const QByteArray now = readAll(zipPath);
        (now == oldZip ? oldCount : now == newZip ? newCount : damaged)++;
        // A kill between naming the finished scratch file and putting it in place leaves it
        // beside the backup; the next backup clears it away before it writes.
        if (!othersInBackupFolder().isEmpty())
            ++leftoverAsKilled;
        if (!ZipBackup::Backup(work, names, zipPath).ok())
            return 1;
        const QStringList others = othersInBackupFolder();
        if (!others.isEmpty()) {
            ++leftover;
            for (const QString &name : others)
                QFile::remove(QDir(backup).filePath(name));
        }
    }
    std::printf("backup of %d archives, undisturbed %.1f ms; %d kills: old %d, new %d, damaged %d, "
                "leftover as killed %d, after the next backup %d\n",
                archives, backupTime / 1000.0, rounds, oldCount, newCount, damaged, leftoverAsKilled, leftover);
    const bool backupSound = damaged == 0 && leftover == 0;

    // Restore and passwd --all both change the archives of the folder, which holds the old
    // archives before each run. Each kill is counted as it left the folder and after the
    // next start of the program; `isOld` and `isNew` tell one archive (by its index).
    // Sound: nothing mixed nor left over after the start. No value: the undisturbed run failed.
    const auto resetFolder = [&] { putArchives(oldFiles); };
    const auto killFolderRuns = [&](const char *what, const QStringList &commandArguments,
                                    const std::function<bool(int n)> &isOld,
                                    const std::function<bool(int n)> &isNew) -> std::optional<bool> {
        const qint64 time = undisturbed(kvn, commandArguments, resetFolder);
        if (time < 0) {
            std::fprintf(stderr, "kvn %s failed\n", what);
            return std::nullopt;
        }
        struct Count
        {
            int oldCount = 0, newCount = 0, mixed = 0, leftover = 0;
        } killed, afterStart;
        auto classify = [&](Count *count) {
            int olds = 0, news = 0;
            for (int n = 0; n < archives; ++n) {
                olds += isOld(n);
                news += isNew(n);
            }
            (olds == archives ? count->oldCount : news == archives ? count->newCount : count->mixed)++;
            if (entries(work).size() != archives)
                ++count->leftover;
        };
        for (int round = 0; round < rounds; ++round) {
            resetFolder();
            killInRound(commandArguments, time, round);
            classify(&killed);
            ZipBackup::FinishInterruptedRestore(work); // the next start of the program
            classify(&afterStart);
        }
        std::printf("%s of %d archives, undisturbed %.1f ms; %d kills:\n"
                    "  as killed:          old %d, new %d, mixed %d, leftover %d\n"
                    "  after the next start: old %d, new %d, mixed %d, leftover %d\n",
                    what, archives, time / 1000.0, rounds, killed.oldCount, killed.newCount, killed.mixed,
                    killed.leftover, afterStart.oldCount, afterStart.newCount, afterStart.mixed, afterStart.leftover);
        return afterStart.mixed == 0 && afterStart.leftover == 0;
    };
    const auto archivePath = [&](int n) { return QDir(work).filePath(names.at(n)); };

    // ---- restore ------------------------------------------------------------------------
    // The backup holds the new archives.
    const std::optional<bool> restoreSound = killFolderRuns(
        "restore", {QStringLiteral("restore"), backup, work},
        [&](int n) { return readAll(archivePath(n)) == oldFiles.at(n); },
        [&](int n) { return readAll(archivePath(n)) == newFiles.at(n); });
    if (!restoreSound)
        return 1;

    // ---- passwd --all -------------------------------------------------------------------
    // The old archives are all under "pw"; kvn gives them "pw2".
    const QString passwords = root.filePath(QStringLiteral("passwords"));
    writeAll(passwords, "pw\npw2\n");
    standardInput() = passwords;
    const std::optional<bool> passwdSound = killFolderRuns(
        "passwd --all", {QStringLiteral("--password-stdin"), QStringLiteral("passwd"), QStringLiteral("--all"), work},
        [&](int n) { return ArchiveFile::Read(archivePath(n), "pw").code == ArchiveFile::Code::Ok; },
        [&](int n) { return ArchiveFile::Read(archivePath(n), "pw2").code == ArchiveFile::Code::Ok; });
    if (!passwdSound)
        return 1;

    // ---- passwd ARCHIVE... ----------------------------------------------------------------
    QStringList named{QStringLiteral("--password-stdin"), QStringLiteral("passwd")};
    for (int n = 0; n < archives; ++n)
        named << archivePath(n);
    const std::optional<bool> namedSound = killFolderRuns(
        "passwd ARCHIVE...", named, [&](int n) { return ArchiveFile::Read(archivePath(n), "pw").code == ArchiveFile::Code::Ok; },
        [&](int n) { return ArchiveFile::Read(archivePath(n), "pw2").code == ArchiveFile::Code::Ok; });
    if (!namedSound)
        return 1;
    return backupSound && *restoreSound && *passwdSound && *namedSound ? 0 : 1;
}

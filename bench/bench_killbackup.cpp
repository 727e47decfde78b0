// Kill harness for backup, restore and the change of a folder's password, the sibling of
// bench_killsave: runs `kvn backup`, `kvn restore` and `kvn passwd --all` many times each,
// kills them (SIGKILL) at a random moment, and counts what each kill left:
//   backup:  old / new  the backup file is byte for byte the previous one or the new one
//            damaged    anything else
//   restore: old / new  every archive of the folder is the old one / the backup's
//            mixed      some archives old and some new, or any other content
//   passwd:  old / new  every archive of the folder opens with the old / the new password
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
            if (ArchiveFile::Write(path, "pw", text, random).code != 0)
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
    int oldCount = 0, newCount = 0, damaged = 0, leftoverAsKilled = 0, leftover = 0;
    const auto othersInBackupFolder = [&] {
        QStringList others = entries(backup);
        others.removeOne(ZipBackup::kFileName);
        return others;
    };
    for (int round = 0; round < rounds; ++round) {
        resetBackup();
        const qint64 window = backupTime * 12 / 10;
        killAt(kvn, backupArguments,
               window * round / rounds + qint64(generator.bounded(quint32(qMax<qint64>(1, window / rounds)))));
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

    // ---- restore ------------------------------------------------------------------------
    // The backup holds the new archives; the folder holds the old ones before each run.
    const QStringList restoreArguments{QStringLiteral("restore"), backup, work};
    auto resetRestore = [&] { putArchives(oldFiles); };
    const qint64 restoreTime = undisturbed(kvn, restoreArguments, resetRestore);
    if (restoreTime < 0) {
        std::fprintf(stderr, "kvn restore failed\n");
        return 1;
    }
    struct Count
    {
        int oldCount = 0, newCount = 0, mixed = 0, leftover = 0;
    } killed, afterStart;
    auto classify = [&](Count *count) {
        int olds = 0, news = 0;
        for (int n = 0; n < archives; ++n) {
            const QByteArray now = readAll(QDir(work).filePath(names.at(n)));
            olds += now == oldFiles.at(n);
            news += now == newFiles.at(n);
        }
        (olds == archives ? count->oldCount : news == archives ? count->newCount : count->mixed)++;
        if (entries(work).size() != archives)
            ++count->leftover;
    };
    for (int round = 0; round < rounds; ++round) {
        resetRestore();
        const qint64 window = restoreTime * 12 / 10;
        killAt(kvn, restoreArguments,
               window * round / rounds + qint64(generator.bounded(quint32(qMax<qint64>(1, window / rounds)))));
        classify(&killed);
        ZipBackup::FinishInterruptedRestore(work); // the next start of the program
        classify(&afterStart);
    }
    std::printf("restore of %d archives, undisturbed %.1f ms; %d kills:\n"
                "  as killed:          old %d, new %d, mixed %d, leftover %d\n"
                "  after the next start: old %d, new %d, mixed %d, leftover %d\n",
                archives, restoreTime / 1000.0, rounds, killed.oldCount, killed.newCount, killed.mixed,
                killed.leftover, afterStart.oldCount, afterStart.newCount, afterStart.mixed, afterStart.leftover);
    const bool restoreSound = afterStart.mixed == 0 && afterStart.leftover == 0;

    // ---- passwd --all -------------------------------------------------------------------
    // The folder holds the old archives, all under "pw", before each run; kvn gives them "pw2".
    const QString passwords = root.filePath(QStringLiteral("passwords"));
    writeAll(passwords, "pw\npw2\n");
    standardInput() = passwords;
    const QStringList passwdArguments{QStringLiteral("--password-stdin"), QStringLiteral("passwd"),
                                      QStringLiteral("--all"), work};
    const qint64 passwdTime = undisturbed(kvn, passwdArguments, resetRestore);
    if (passwdTime < 0) {
        std::fprintf(stderr, "kvn passwd --all failed\n");
        return 1;
    }
    Count passwdKilled, passwdAfterStart;
    auto classifyPasswords = [&](Count *count) {
        int olds = 0, news = 0;
        for (int n = 0; n < archives; ++n) {
            const QString path = QDir(work).filePath(names.at(n));
            olds += ArchiveFile::Read(path, "pw").code == 0;
            news += ArchiveFile::Read(path, "pw2").code == 0;
        }
        (olds == archives ? count->oldCount : news == archives ? count->newCount : count->mixed)++;
        if (entries(work).size() != archives)
            ++count->leftover;
    };
    for (int round = 0; round < rounds; ++round) {
        resetRestore();
        const qint64 window = passwdTime * 12 / 10;
        killAt(kvn, passwdArguments,
               window * round / rounds + qint64(generator.bounded(quint32(qMax<qint64>(1, window / rounds)))));
        classifyPasswords(&passwdKilled);
        ZipBackup::FinishInterruptedRestore(work); // the next start of the program
        classifyPasswords(&passwdAfterStart);
    }
    std::printf("passwd --all of %d archives, undisturbed %.1f ms; %d kills:\n"
                "  as killed:          old %d, new %d, mixed %d, leftover %d\n"
                "  after the next start: old %d, new %d, mixed %d, leftover %d\n",
                archives, passwdTime / 1000.0, rounds, passwdKilled.oldCount, passwdKilled.newCount,
                passwdKilled.mixed, passwdKilled.leftover, passwdAfterStart.oldCount, passwdAfterStart.newCount,
                passwdAfterStart.mixed, passwdAfterStart.leftover);
    const bool passwdSound = passwdAfterStart.mixed == 0 && passwdAfterStart.leftover == 0;
    return backupSound && restoreSound && passwdSound ? 0 : 1;
}

// Speed of `kvn grep` over 1,000 archives of 10 KiB, in version 2 and in version 3 (one
// salt shared by all, its key derivation's costs fixed low so that they do not hide the
// rest), the word in one archive of every hundred. Each side runs as a fresh process with its
// output going to /dev/null and the password on descriptor 5:
//   ours   kvn grep WORD FOLDER
//   floor  this program, started again, doing the plain work: the folder listed, each
//          archive read and deciphered (ArchiveFile::Read), its text decoded and searched
//          whole for the word without regard to case, each line found printed as kvn
//          prints it (ARCHIVE:LINE:TEXT)
// Rows: ROW kvn-grep-1000x10kb-v2 and -v3, as BenchSupport.h describes them.
// Usage: bench_kvngrep [FOLDER] (default: a temporary folder). Linux/POSIX only.

#include "BenchSupport.h"
#include "core/archive/ArchiveText.h"
#include "core/store/ArchiveFile.h"
#include "core/store/CRandomRange.h"
#include "core/store/MemoryTuning.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int kArchives = Bench::Sized(1000, 20);
const QByteArray kPassword = "bench password";
const QString kWord = QStringLiteral("needle");

void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// The floor's work in this (fresh) process.
int floorWork(const char *folderPath)
{
    QByteArray password;
    char c;
    while (::read(5, &c, 1) == 1 && c != '\n')
        password += c;
    const QDir folder(QString::fromLocal8Bit(folderPath));
    QByteArray out;
    for (const QString &fileName : folder.entryList({QStringLiteral("*.kvn")}, QDir::Files, QDir::Name)) {
        const ArchiveFile::ReadResult read = ArchiveFile::Read(folder.filePath(fileName), password);
        if (read.code != ArchiveFile::Code::Ok)
            return 1;
        const QString text = ArchiveText::Decode(read.text, nullptr);
        const QByteArray name = QFileInfo(fileName).completeBaseName().toLocal8Bit();
        int line = 1;
        qsizetype counted = 0;  // lines are counted up to here
        qsizetype lastLine = -1;
        for (qsizetype at = text.indexOf(kWord, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(kWord, at + 1, Qt::CaseInsensitive)) {
            for (qsizetype lf = text.indexOf(QLatin1Char('\n'), counted); lf >= 0 && lf < at;
                 lf = text.indexOf(QLatin1Char('\n'), lf + 1)) {
                ++line;
                counted = lf + 1;
            }
            if (counted == lastLine)
                continue; // one line is printed once
            lastLine = counted;
            qsizetype end = text.indexOf(QLatin1Char('\n'), at);
            if (end < 0)
                end = text.size();
            out += name + ':' + QByteArray::number(line) + ':' + text.mid(counted, end - counted).toLocal8Bit() + '\n';
        }
    }
    return ::write(1, out.constData(), size_t(out.size())) == out.size() ? 0 : 1;
}

// Runs a program with the password file on descriptor 5 and its output into `outputPath`;
// returns its wall time in ms.
double timedRun(const std::vector<std::string> &arguments, const std::string &passwordPath,
                const std::string &outputPath = "/dev/null")
{
    QElapsedTimer timer;
    timer.start();
    const pid_t child = ::fork();
    if (child < 0)
        fail("cannot start a process");
    if (child == 0) {
        const int password = ::open(passwordPath.c_str(), O_RDONLY);
        ::dup2(password, 5);
        const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(output, 1);
        std::vector<char *> argv;
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("a measured run failed");
    return timer.nsecsElapsed() / 1e6;
}

// Archives of notes, the word on one line of one archive in every hundred.
void writeArchives(const QString &folder, ArchiveFile::FormatVersion version)
{
    CRandomRange random;
    random.SetRange(127, 255);
    random.Seed();
    const QByteArray line = "Account 1234 5678, PIN 0000, Straße, città, some notes of the kind kept here\r\n";
    const QByteArray note = line.repeated(int(10 * 1024 / line.size()));
    for (int n = 0; n < kArchives; ++n) {
        QByteArray text = note;
        if ((n + 1) % (kArchives / 10) == 0)
            text.insert(text.size() / 2, "the Needle is here\r\n");
        const QString path = QStringLiteral("%1/a%2.kvn").arg(folder).arg(n, 4, 10, QLatin1Char('0'));
        if (ArchiveFile::Write(path, kPassword, text, random, version).code != ArchiveFile::Code::Ok)
            fail("cannot write an archive");
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && std::string(argv[1]) == "--floor")
        return floorWork(argv[2]);
    MemoryTuning::Apply();
    QCoreApplication application(argc, argv);
    QTemporaryDir temporary(Bench::WorkFolderTemplate(argc, argv));
    if (!temporary.isValid())
        fail("cannot create the benchmark folder");
    const QString work = temporary.path();
    const std::string passwordPath = QDir(work).filePath(QStringLiteral("password.txt")).toStdString();
    const std::string settingsPath = QDir(work).filePath(QStringLiteral("settings.ini")).toStdString();
    QFile password(QString::fromStdString(passwordPath));
    QFile settings(QString::fromStdString(settingsPath));
    if (!password.open(QIODevice::WriteOnly) || password.write(kPassword + '\n') <= 0
        || !settings.open(QIODevice::WriteOnly) || settings.write("[Setup]\r\n") <= 0)
        fail("cannot write the password and settings files");
    password.close();
    settings.close();
    // One pass over 8 MiB: recorded in the headers, the same derivation on both sides.
    ArchiveFile::SetKdfParamsForTesting({1, 8 * 1024});
    const std::string self = QCoreApplication::applicationFilePath().toStdString();

    for (const int version : {2, 3}) {
        const QString folder = QDir(work).filePath(QStringLiteral("v%1").arg(version));
        QDir().mkpath(folder);
        std::printf("writing %d version-%d archives of 10 KiB...\n", kArchives, version);
        std::fflush(stdout);
        writeArchives(folder, version == 3 ? ArchiveFile::FormatVersion::V3 : ArchiveFile::FormatVersion::V2);
        const std::vector<std::string> grep{TESSA_KVN_PATH, "grep",  "--settings",        settingsPath, "--password-fd",
                                            "5",            kWord.toStdString(), folder.toStdString()};
        const std::vector<std::string> floor{self, "--floor", folder.toStdString()};
        // Both print the same lines.
        const QString ourOutput = QDir(work).filePath(QStringLiteral("ours.txt"));
        const QString floorOutput = QDir(work).filePath(QStringLiteral("floor.txt"));
        timedRun(grep, passwordPath, ourOutput.toStdString());
        timedRun(floor, passwordPath, floorOutput.toStdString());
        QFile ours(ourOutput), theFloors(floorOutput);
        if (!ours.open(QIODevice::ReadOnly) || !theFloors.open(QIODevice::ReadOnly) || ours.readAll() != theFloors.readAll()
            || ours.size() == 0)
            fail("kvn grep and the floor print different lines");
        const std::string name = "kvn-grep-1000x10kb-v" + std::to_string(version);
        Bench::CompareTimed({name.c_str(), "read+decipher+search", 1.1}, [&] { return timedRun(grep, passwordPath); },
                            [&] { return timedRun(floor, passwordPath); });
    }
    return 0;
}

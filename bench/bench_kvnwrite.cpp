// Memory of `kvn write`: the growth of its peak resident size while it stores a 64 MiB
// text as a new version-3 archive, against the text plus one copy of it. Each side runs in
// a fresh process and is measured against the same process given an empty text (what
// the program needs before any text), so only what the text costs is compared:
//   ours   kvn write, the text on standard input from a file (its size known)
//   floor  this program reading the same file into a buffer of its size and making one
//          copy of it, as the archive's image is one copy of the text
// Besides the row, the same with the text arriving through a pipe (its size unknown).
// The key derivation's costs are fixed low in a settings file, so that its own memory
// (the same for every text) stays out of the figures.
// Usage: bench_kvnwrite [FOLDER] (default: a temporary folder). Linux/POSIX only.

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const qsizetype kTextSize = Bench::Sized<qsizetype>(64 << 20, 1 << 20);

void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// The floor's work in this (fresh) process: the file into a buffer of its size, one copy.
int floorWork(const char *path)
{
    const int fd = ::open(path, O_RDONLY);
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0)
        return 1;
    QByteArray text(qsizetype(status.st_size), Qt::Uninitialized);
    for (qsizetype at = 0; at < text.size();) {
        const ssize_t got = ::read(fd, text.data() + at, size_t(text.size() - at));
        if (got <= 0)
            return 1;
        at += got;
    }
    QByteArray copy(text.size(), Qt::Uninitialized);
    for (qsizetype at = 0; at < text.size(); ++at)
        copy[at] = char(text.at(at) ^ 0x5a);
    std::printf("%d\n", int(copy.isEmpty() ? 0 : copy.at(copy.size() / 2)));
    return 0;
}

// Runs a program with `inputPath` on standard input (through a pipe fed from here when
// piped) and `passwordPath` on descriptor 5; returns its peak resident size in KiB.
long peakOfRun(const std::vector<std::string> &arguments, const std::string &inputPath, bool piped,
               const std::string &passwordPath)
{
    int feed[2] = {-1, -1};
    if (piped && ::pipe(feed) != 0)
        fail("no pipe");
    const pid_t child = ::fork();
    if (child < 0)
        fail("cannot start a process");
    if (child == 0) {
        int input = piped ? feed[0] : ::open(inputPath.c_str(), O_RDONLY);
        ::dup2(input, 0);
        if (piped)
            ::close(feed[1]);
        const int password = ::open(passwordPath.c_str(), O_RDONLY);
        ::dup2(password, 5);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        std::vector<char *> argv;
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (piped) {
        ::close(feed[0]);
        QFile file(QString::fromStdString(inputPath));
        if (!file.open(QIODevice::ReadOnly))
            fail("cannot read the text");
        const QByteArray bytes = file.readAll();
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t put = ::write(feed[1], bytes.constData() + at, size_t(bytes.size() - at));
            if (put <= 0)
                fail("cannot feed the pipe");
            at += put;
        }
        ::close(feed[1]);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("a measured run failed");
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && std::string(argv[1]) == "--floor")
        return floorWork(argv[2]);
    QCoreApplication application(argc, argv);
    QTemporaryDir temporary(Bench::WorkFolderTemplate(argc, argv));
    if (!temporary.isValid())
        fail("cannot create the benchmark folder");
    const QString work = temporary.path();
    auto file = [&work](const char *name) { return QDir(work).filePath(QString::fromLatin1(name)).toStdString(); };

    QFile text(QString::fromStdString(file("text.txt")));
    if (!text.open(QIODevice::WriteOnly) || text.write(Bench::RandomBytes(kTextSize)) != kTextSize)
        fail("cannot write the text");
    text.close();
    QFile empty(QString::fromStdString(file("empty.txt")));
    if (!empty.open(QIODevice::WriteOnly))
        fail("cannot write the empty text");
    empty.close();
    QFile password(QString::fromStdString(file("password.txt")));
    QFile settings(QString::fromStdString(file("cheap.ini")));
    if (!password.open(QIODevice::WriteOnly) || password.write("bench password\n") <= 0 || !settings.open(QIODevice::WriteOnly)
        || settings.write("[Setup]\r\nNewArchiveKdf=1,8\r\n") <= 0)
        fail("cannot write the password and settings files");
    password.close();
    settings.close();

    int archives = 0;
    auto kvn = [&](const std::string &input, bool piped) {
        const std::string archive = file("a") + std::to_string(archives++) + ".kvn";
        return peakOfRun({TESSA_KVN_PATH, "write", "--settings", file("cheap.ini"), "--password-fd", "5", "--format", "3",
                          archive},
                         input, piped, file("password.txt"));
    };
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    auto floor = [&](const std::string &input) {
        return peakOfRun({self, "--floor", input}, input, false, file("password.txt"));
    };
    auto mib = [](long kib) { return kib / 1024.0; };
    std::printf("text %lld MiB in %s\n", static_cast<long long>(kTextSize >> 20), qPrintable(work));

    Bench::CompareTimed({"write-v3-64mb-peak", "text+copy", 1.2, false, true, 7, "MiB"},
                        [&] { return mib(kvn(file("text.txt"), false) - kvn(file("empty.txt"), false)); },
                        [&] { return mib(floor(file("text.txt")) - floor(file("empty.txt"))); });
    Bench::CompareTimed({"write-v3-64mb-peak-pipe", "text+copy", 1.2, false, false, 5, "MiB"},
                        [&] { return mib(kvn(file("text.txt"), true) - kvn(file("empty.txt"), true)); },
                        [&] { return mib(floor(file("text.txt")) - floor(file("empty.txt"))); });
    return 0;
}

// Speed of the archives' history:
//   save-with-history-10mb  a save of a 10 MB archive (version 3) that keeps the file it
//                           replaces as a version and thins the history, against the same
//                           save with no history kept (goal 1.1x)
//   list-200-versions       listing an archive's 200 versions (goal 50 ms)
//   prune-10000-versions    thinning a history of 10,000 versions of one archive, spread
//                           over two years, down to what the settings keep (goal 1 s)
// Paired rounds and ROW lines as BenchSupport.h describes them; a row with a goal in
// milliseconds gives the goal as its reference and ours / goal as its ratio (goal 1.0).
// Usage: bench_history [FOLDER] (default: a temporary folder). Build in Release for numbers.

#include "BenchSupport.h"
#include "core/store/ArchiveFile.h"
#include "core/store/ArchiveHistory.h"
#include "core/store/CRandomRange.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRounds = 7;

void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// A row whose goal is a time: the median of `rounds` runs of `work` (each returning its
// milliseconds) after a warm-up, with its spread.
void timedAgainstGoal(const char *name, double goalMs, int rounds, const std::function<double()> &work)
{
    if (!Bench::Smoke())
        work();
    std::vector<double> times;
    for (int round = 0; round < Bench::Sized(rounds, 1); ++round)
        times.push_back(work());
    const double median = Bench::Median(times);
    const auto [low, high] = std::minmax_element(times.begin(), times.end());
    std::printf("%-22s ours %s ms (%s..%s)   goal %s ms   ratio %.3fx%s\n", name, Bench::FormatMs(median).c_str(),
                Bench::FormatMs(*low).c_str(), Bench::FormatMs(*high).c_str(), Bench::FormatMs(goalMs).c_str(),
                median / goalMs, Bench::Smoke() ? " (smoke run, no goal)" : median <= goalMs ? "" : "   NOT MET");
    if (!Bench::Smoke())
        std::printf("ROW %s %s %s %.3f 1.0\n", name, Bench::FormatMs(median).c_str(), Bench::FormatMs(goalMs).c_str(),
                    median / goalMs);
    std::fflush(stdout);
}

// The name of a version replaced `ageMs` before `now` (microseconds from `tie` keep names apart).
QString versionName(qint64 now, qint64 ageMs, int tie)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(now - ageMs, QTimeZone::utc());
    return time.toString(QStringLiteral("yyyyMMdd'T'HHmmss")) + QStringLiteral(".%1Z.kvn").arg(tie % 1000000, 6, 10, QLatin1Char('0'));
}

// `count` versions of `archive`, spread evenly over `spanMs` up to now, each a small file
// of its own.
void makeVersions(const QString &archive, int count, qint64 spanMs)
{
    const QString folder = ArchiveHistory::VersionsFolder(archive);
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder))
        fail("cannot create the versions' folder");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QByteArray bytes = Bench::RandomBytes(600);
    for (int n = 0; n < count; ++n) {
        QFile file(folder + QLatin1Char('/') + versionName(now, spanMs / count * n + 1000, n));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            fail("cannot write a version");
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir work(Bench::WorkFolderTemplate(argc, argv));
    if (!work.isValid())
        fail("cannot create the work folder");
    // Cheap key costs (the header records them): the saves, not the derivations, are measured.
    ArchiveFile::SetKdfParamsForTesting(ArchiveFile::KdfParams{1, 8});
    CRandomRange random;
    random.SetRange(127, 255);
    random.Seed();

    // Saves of one 10 MB text that changes a little each time.
    const QString archive = QDir(work.path()).filePath(QStringLiteral("Ten.kvn"));
    QByteArray text = Bench::RandomBytes(Bench::Sized(10 * 1000 * 1000, 100 * 1000)).toBase64();
    text.truncate(Bench::Sized(10 * 1000 * 1000, 100 * 1000));
    if (ArchiveFile::Write(archive, "bench", text, random, ArchiveFile::FormatVersion::V3).code != ArchiveFile::Code::Ok)
        fail("cannot write the archive");
    int edit = 0;
    auto saveWith = [&](bool keep) {
        ArchiveHistory::Policy policy;
        policy.keep = keep;
        ArchiveHistory::SetPolicy(policy);
        text[edit++ % text.size()] = 'x';
        return Bench::Milliseconds([&] {
            if (ArchiveFile::Write(archive, "bench", text, random, ArchiveFile::FormatVersion::V3).code != ArchiveFile::Code::Ok)
                fail("a save failed");
        });
    };
    Bench::CompareTimed({"save-with-history-10mb", "history off", 1.1, false, true, kRounds},
                        [&] { return saveWith(true); }, [&] { return saveWith(false); });
    ArchiveHistory::SetPolicy(ArchiveHistory::Policy());

    // Listing 200 versions.
    const QString listed = QDir(work.path()).filePath(QStringLiteral("Listed.kvn"));
    makeVersions(listed, 200, 200LL * 3600 * 1000);
    timedAgainstGoal("list-200-versions", 50, kRounds, [&] {
        int found = 0;
        const double ms = Bench::Milliseconds([&] { found = int(ArchiveHistory::Versions(listed).size()); });
        if (found != 200)
            fail("the listing lost versions");
        return ms;
    });

    // Thinning 10,000 versions over two years; the folder is made anew for each run.
    const QString pruned = QDir(work.path()).filePath(QStringLiteral("Pruned.kvn"));
    const int many = Bench::Sized(10000, 200);
    timedAgainstGoal("prune-10000-versions", 1000, 5, [&] {
        makeVersions(pruned, many, 2 * 365LL * 24 * 3600 * 1000);
        int removed = 0;
        const double ms = Bench::Milliseconds([&] { removed = ArchiveHistory::Prune(pruned); });
        if (removed <= 0 || removed >= many)
            fail("the prune removed nothing or everything");
        return ms;
    });
    return 0;
}

#pragma once
// What the benchmark programs share: paired rounds against a reference, medians and
// spreads, the machine-readable ROW lines, and the resident size of the process.
//
// Rounds are paired and take turns (ours first in even rounds, the reference first in odd
// ones) after a warm-up of each, so a machine that other work slows down slows both sides
// alike; the medians are compared and the spread of each side is shown, with the spread
// of the ratio from round to round. Besides its own lines each comparison prints
//   ROW <name> <ours ms> <reference ms> <ratio> <goal>
//
// Smoke mode (TESSA_BENCH_SMOKE set, as ctest runs every benchmark): one round of each
// comparison on small data, no goal judged and no ROW line. It shows only that the
// benchmark still builds and runs; its figures mean nothing.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace Bench {

inline bool Smoke()
{
    static const bool smoke = qEnvironmentVariableIsSet("TESSA_BENCH_SMOKE");
    return smoke;
}

// A size or count: `measured` when measuring, `smoke` in smoke mode.
template <typename T>
T Sized(T measured, T smoke)
{
    return Smoke() ? smoke : measured;
}

// The folder a benchmark works in, for QTemporaryDir: "bench-XXXXXX" in the folder its
// first argument names, else in the system's temporary folder.
inline QString WorkFolderTemplate(int argc, char *argv[])
{
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    return base + QStringLiteral("/bench-XXXXXX");
}

// `size` bytes of one fixed pseudo-random pattern: every run measures the same data.
inline QByteArray RandomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

inline double Milliseconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A time in milliseconds as a plain number with about four significant digits, also for
// times far below a millisecond.
inline std::string FormatMs(double ms)
{
    int decimals = 1;
    if (ms > 0 && ms < 100)
        decimals = std::min(9, std::max(1, 3 - int(std::floor(std::log10(ms)))));
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, ms);
    return text;
}

struct Row
{
    const char *name;
    const char *referenceName;
    double goal;
    // The ratio is ours / reference and must not exceed the goal; with referenceOverOurs
    // it is reference / ours (a speed ratio) and must reach the goal. A row that is not
    // machine-readable is shown for information, without its goal.
    bool referenceOverOurs = false;
    bool machineReadable = true;
    int rounds = 7;
    const char *unit = "ms"; // what the two sides return: milliseconds, or another measure
};

struct Result
{
    double ours = 0;
    double reference = 0;
    double ratio = 0;
    bool met = false;
};

// Runs ours and the reference in turns, each after `prepare` (not timed). Each side
// returns the milliseconds it took, so it can leave its own set-up out of the time.
inline Result CompareTimed(
    const Row &row, const std::function<double()> &ours, const std::function<double()> &reference,
    const std::function<void()> &prepare = [] {})
{
    if (!Smoke()) {
        prepare();
        ours(); // warm-up: caches, first allocations
        prepare();
        reference();
    }
    std::vector<double> ourTimes, referenceTimes, ratios;
    for (int round = 0, rounds = Sized(row.rounds, 1); round < rounds; ++round) {
        double pair[2] = {0, 0};
        for (int turn = 0; turn < 2; ++turn) {
            prepare();
            if ((round + turn) % 2 == 0)
                pair[0] = ours();
            else
                pair[1] = reference();
        }
        ourTimes.push_back(pair[0]);
        referenceTimes.push_back(pair[1]);
        ratios.push_back(row.referenceOverOurs ? pair[1] / pair[0] : pair[0] / pair[1]);
    }
    Result result;
    result.ours = Median(ourTimes);
    result.reference = Median(referenceTimes);
    result.ratio = row.referenceOverOurs ? result.reference / result.ours : result.ours / result.reference;
    result.met = row.referenceOverOurs ? result.ratio >= row.goal : result.ratio <= row.goal;
    const auto [ourMin, ourMax] = std::minmax_element(ourTimes.begin(), ourTimes.end());
    const auto [refMin, refMax] = std::minmax_element(referenceTimes.begin(), referenceTimes.end());
    const auto [ratioMin, ratioMax] = std::minmax_element(ratios.begin(), ratios.end());
    char goal[64];
    if (Smoke())
        std::snprintf(goal, sizeof(goal), "smoke run, no goal)");
    else if (row.machineReadable)
        std::snprintf(goal, sizeof(goal), "goal %s %.1fx)%s", row.referenceOverOurs ? ">=" : "<=", row.goal,
                      result.met ? "" : "   NOT MET");
    else
        std::snprintf(goal, sizeof(goal), "for information)");
    std::printf(
        "%-22s ours %s %s (%s..%s)   %-14s %s %s (%s..%s)   ratio %.2fx (per round %.2f..%.2f, median %.2f; %s\n",
        row.name, FormatMs(result.ours).c_str(), row.unit, FormatMs(*ourMin).c_str(), FormatMs(*ourMax).c_str(),
        row.referenceName, FormatMs(result.reference).c_str(), row.unit, FormatMs(*refMin).c_str(),
        FormatMs(*refMax).c_str(),
        result.ratio, *ratioMin, *ratioMax, Median(ratios), goal);
    if (row.machineReadable && !Smoke())
        std::printf("ROW %s %s %s %.3f %.1f\n", row.name, FormatMs(result.ours).c_str(),
                    FormatMs(result.reference).c_str(), result.ratio, row.goal);
    std::fflush(stdout);
    return result;
}

inline Result Compare(
    const Row &row, const std::function<void()> &ours, const std::function<void()> &reference,
    const std::function<void()> &prepare = [] {})
{
    return CompareTimed(
        row, [&] { return Milliseconds(ours); }, [&] { return Milliseconds(reference); }, prepare);
}

// The process's resident size and its peak, in KiB.
inline long StatusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

inline long ResidentKiB()
{
    return StatusKiB("VmRSS:");
}

inline long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace Bench

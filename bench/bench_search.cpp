// Speed of the search, headless, side by side with what it cannot do faster than:
//   find-step: one search step (TextSearch::FindNext) over a 10 MiB text whose only hit is
//              at its end, against QString::indexOf(..., Qt::CaseInsensitive) alone;
//   find-all-gui: a whole "Find in all archives" run of the main window over 1,000
//              version-2 archives of 10 KiB, the word only in the last one, answered No at
//              the hit, against the floor measured in the same process: each archive read
//              and deciphered (ArchiveFile::Read), its text decoded and searched whole;
//   find-all-list-v3: the window of every hit filled over 1,000 version-3 archives that
//              share one salt (from an empty key cache), against one key derivation and
//              each archive read, decrypted, decoded and searched whole.
// Rounds are paired (ours and the floor take turns, the order alternating), after a
// warm-up; each figure is the median of the rounds, with the spread (min-max).
// Besides its own output it prints one machine-readable line per row:
//   ROW <name> <ours ms> <floor ms> <ours/floor> <goal ratio>
// Usage: bench_search [FOLDER] (default: a temporary folder). Build in Release for numbers.
// Smoke mode as BenchSupport.h describes it: one round, 100 archives, 100 KiB to search.

#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "archive/CPwdOnly.h"
#include "BenchSupport.h"
#include "core/archive/ArchiveText.h"
#include "core/search/ArchiveSearch.h"
#include "core/store/ArchiveFile.h"
#include "core/store/CRandomRange.h"
#include "core/store/MemoryTuning.h"
#include "resources/ResourceIds.h"
#include "app/CFindEdit.h"
#include "search/CFindResults.h"
#include "search/CProsegui.h"
#include "core/search/TextSearch.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const int kWarmUps = Bench::Sized(2, 0);
const int kRounds = Bench::Sized(9, 1);

struct Figures
{
    double median, min, max;
};

Figures figuresOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// A piece of work that reports its own time in ms.
using Work = std::function<double()>;

Work timed(std::function<void()> work)
{
    return [work] {
        QElapsedTimer timer;
        timer.start();
        work();
        return timer.nsecsElapsed() / 1e6;
    };
}

// Paired rounds: each round runs every piece of work once, the order turning round each
// time, so a busy machine slows all of them alike. The warm-up rounds are not counted.
std::vector<Figures> pairedRounds(const std::vector<Work> &works)
{
    std::vector<std::vector<double>> times(works.size());
    for (int round = 0; round < kWarmUps + kRounds; ++round) {
        for (size_t k = 0; k < works.size(); ++k) {
            const size_t n = round % 2 == 0 ? k : works.size() - 1 - k;
            const double ms = works[n]();
            if (round >= kWarmUps)
                times[n].push_back(ms);
        }
    }
    std::vector<Figures> figures;
    for (const std::vector<double> &series : times)
        figures.push_back(figuresOf(series));
    return figures;
}

void printFigures(const char *what, const Figures &f)
{
    std::printf("  %-44s %9.2f ms  (%.2f-%.2f)\n", what, f.median, f.min, f.max);
}

// Words of a notes file, some of them with letters outside ASCII, in mixed case.
QString wordsText(qsizetype characters, quint32 seed)
{
    static const char16_t *const words[] = {
        u"account", u"Bank", u"PIN", u"password", u"città", u"Straße", u"address", u"phone", u"Número",
        u"code", u"login", u"mail", u"IBAN", u"notes", u"Ελλάδα", u"key", u"door", u"Garage", u"wifi",
    };
    QRandomGenerator random(seed);
    QString text;
    text.reserve(characters + 32);
    int onLine = 0;
    while (text.size() < characters) {
        text += QStringView(words[random.bounded(int(std::size(words)))]);
        text += QLatin1Char(' ');
        text += QString::number(random.bounded(100000));
        if (++onLine == 8) {
            text += QLatin1Char('\n');
            onLine = 0;
        } else {
            text += QLatin1Char(' ');
        }
    }
    text.truncate(characters);
    return text;
}

// ---- One search step over 10 MiB --------------------------------------------------------

void benchFindStep()
{
    const QString needle = QStringLiteral("zebra-quokka");
    const QString text = wordsText(Bench::Sized(10 * 1024 * 1024, 100 * 1024) - 12, 7) + QStringLiteral("Zebra-QUOKKA");
    const qsizetype expected = text.size() - needle.size();
    qsizetype ours = -1, floor = -1;

    std::printf("find-step: %lld characters, the only hit at the end\n", (long long)text.size());
    const std::vector<Figures> f = pairedRounds({
        timed([&] { ours = TextSearch::FindNext(text, needle, 0); }),
        timed([&] { floor = text.indexOf(needle, 0, Qt::CaseInsensitive); }),
    });
    if (ours != expected || floor != expected) {
        std::fprintf(stderr, "find-step: wrong hit (%lld, %lld)\n", (long long)ours, (long long)floor);
        std::exit(1);
    }
    printFigures("TextSearch::FindNext", f[0]);
    printFigures("QString::indexOf, case-insensitive", f[1]);

    // For the record: a whole step in the editor also reads the editor's text out.
    QPlainTextEdit editor;
    editor.setPlainText(text);
    const Figures read = pairedRounds({timed([&] { (void)editor.toPlainText(); })})[0];
    printFigures("(the editor's 10 MiB text read out, each step)", read);

    if (!Bench::Smoke())
        std::printf("ROW find-step-10mb %.2f %.2f %.2f 1.5\n", f[0].median, f[1].median, f[0].median / f[1].median);
}

// ---- Find in all archives over 1,000 archives ------------------------------------------

const int kArchives = Bench::Sized(1000, 100);
const QByteArray kPassword = "bench password";

QStringList writeArchives(const QString &folder, ArchiveFile::FormatVersion version = ArchiveFile::FormatVersion::V2)
{
    CRandomRange random;
    random.SetRange(127, 255);
    random.Seed();
    QStringList paths;
    for (int i = 0; i < kArchives; ++i) {
        QString text = wordsText(10 * 1024 - 16, quint32(i) + 100);
        if (i == kArchives - 1)
            text.replace(text.size() / 2, 6, QStringLiteral("NEEDLE"));
        const QByteArray bytes = text.toUtf8().replace("\n", "\r\n");
        const QString path = QStringLiteral("%1/a%2.kvn").arg(folder).arg(i, 4, 10, QLatin1Char('0'));
        if (ArchiveFile::Write(path, kPassword, bytes, random, version).code != ArchiveFile::Code::Ok) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        paths << path;
    }
    return paths;
}

// The floor of a search over archives: each one read and deciphered, its text decoded and
// searched whole, the hits counted. Nothing of a window, no wiping.
int readDecipherSearch(const QStringList &paths)
{
    int hits = 0;
    for (const QString &path : paths) {
        const ArchiveFile::ReadResult read = ArchiveFile::Read(path, kPassword);
        const QString text = ArchiveText::Decode(read.text, nullptr);
        for (qsizetype at = text.indexOf(QLatin1String("needle"), 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(QLatin1String("needle"), at + 1, Qt::CaseInsensitive))
            ++hits;
    }
    return hits;
}

// Runs one find-in-all run as a user would: the password typed at the prompt, No at the
// question. Returns the time from the password's acceptance to the run's end.
double findAllRun(CArchiveDlg &window, bool *hitAtLast)
{
    QElapsedTimer clock;
    QTimer answer;
    QString stoppedAt;
    QObject::connect(&answer, &QTimer::timeout, &answer, [&] {
        if (auto *prompt = qobject_cast<CPwdOnly *>(QApplication::activeModalWidget())) {
            prompt->SetDlgItemText(Ctl::PasswordOnly::Password, QString::fromUtf8(kPassword));
            clock.start();
            prompt->SendCommand(Ctl::PasswordOnly::Ok);
            return;
        }
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *question = qobject_cast<CProsegui *>(widget);
            if (question && question->isVisible() && question->m_nResult == -1) {
                stoppedAt = window.GetDlgItemText(Ctl::Status);
                question->SendCommand(Ctl::FindNext::No);
            }
        }
    });
    answer.start(1);
    window.SendCommand(Ctl::FindAll);
    const double ms = clock.nsecsElapsed() / 1e6;
    *hitAtLast = stoppedAt == QStringLiteral("a%1").arg(kArchives - 1, 4, 10, QLatin1Char('0'));
    return ms;
}

int benchFindAllAgainstFloor(CArchiveDlg &window, const QStringList &paths);
int benchFindAllList(const QString &folder, CArchiveDlg &window);

int benchFindAll(const QString &folder)
{
    std::printf("find-all: writing %d archives of 10 KiB...\n", kArchives);
    QTemporaryDir programDir;
    const QString work = folder + QStringLiteral("/work");
    QDir().mkpath(work);
    const QStringList paths = writeArchives(work);

    // A program folder of its own, so no real settings are touched.
    QStandardPaths::setTestModeEnabled(true);
    CArchiveApp app;
    app.SetProgramFilePath(programDir.filePath(QStringLiteral("Tessaveldrimoor")));
    CAppBase::SetUserStoreFolder(programDir.filePath(QStringLiteral("userstore")));
    app.SetRegistryKey(QStringLiteral("ZEMRIT"));
    app.SetProgramFolderPath(programDir.path() + QLatin1Char('/'));
    app.Ini().SetFile(programDir.filePath(QStringLiteral("Tessaveldrimoor.ini")));
    app.Ini().WriteText(Setting::UseWorkingFolder, QStringLiteral("1"));
    app.Ini().WriteText(Setting::WorkingFolder, work);
    CArchiveDlg window;
    app.SetMainWnd(&window);
    window.EnsureCreated();
    window.Item<CFindEdit>(Ctl::FindAllText)->setText(QStringLiteral("needle"));

    if (const int failed = benchFindAllAgainstFloor(window, paths))
        return failed;
    return benchFindAllList(folder, window);
}

// The window's whole run against its floor, in this process, as paired rounds of their own.
int benchFindAllAgainstFloor(CArchiveDlg &window, const QStringList &paths)
{
    bool hitAtLast = true;
    int floorHits = 0;
    Bench::CompareTimed(
        {"find-all-gui-1000x10kb", "read+decipher+search", 1.5},
        [&] {
            bool hit = false;
            const double ms = findAllRun(window, &hit);
            hitAtLast = hitAtLast && hit;
            return ms;
        },
        [&] { return Bench::Milliseconds([&] { floorHits = readDecipherSearch(paths); }); });
    if (!hitAtLast || floorHits != 1) {
        std::fprintf(stderr, "find-all-gui: the run did not stop at the last archive\n");
        return 1;
    }
    return 0;
}

// The window of every hit filled over 1,000 version-3 archives sharing one salt, from an
// empty key cache, against one derivation and a plain read, decryption and search of each.
int benchFindAllList(const QString &folder, CArchiveDlg &window)
{
    const QString v3 = folder + QStringLiteral("/v3");
    QDir().mkpath(v3);
    // Cheap costs (one pass over 8 MiB), recorded in the headers: the derivation, the same
    // on both sides, does not hide what the rest costs.
    ArchiveFile::SetKdfParamsForTesting({1, 8 * 1024});
    std::printf("find-all-list: writing %d version-3 archives of 10 KiB...\n", kArchives);
    const QStringList paths = writeArchives(v3, ArchiveFile::FormatVersion::V3);
    CFindResults results([v3] { return ArchiveSearch::FolderArchives(v3); }, {}, &window);
    int ourHits = 0, floorHits = 0;
    Bench::CompareTimed(
        {"find-all-list-1000x10kb-v3", "1 derivation+read+decrypt+search", 1.2},
        [&] {
            return Bench::Milliseconds([&] {
                ArchiveFile::ClearKeyCache();
                results.Search(QStringLiteral("needle"), TextSearch::Options(), QString::fromUtf8(kPassword));
                ourHits = results.Results().HitCount();
            });
        },
        [&] {
            return Bench::Milliseconds([&] {
                ArchiveFile::ClearKeyCache();
                floorHits = readDecipherSearch(paths);
            });
        });
    ArchiveFile::ClearKeyCache();
    if (ourHits != 1 || floorHits != 1) {
        std::fprintf(stderr, "find-all-list: found %d and %d hits\n", ourHits, floorHits);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    MemoryTuning::Apply(); // the allocator as the program sets it up
    // Headless unless a display is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        std::fprintf(stderr, "no folder to work in\n");
        return 1;
    }
    benchFindStep();
    return benchFindAll(folder);
}

// Speed of the archive list with 10,000 archives:
//   list-fill-10k       the list filled with 10,000 names in the order the folder gives
//                       them, against QListWidget::addItems of the names already sorted, in
//                       a list of the same size, font and settings; each then painted
//   list-refill-burst   the main window's refill after 1,000 new archives came into its
//                       folder of 10,000, against the same refill of a list emptied first
//                       (every row made anew); for information
//   startup-10k-vs-10   the program's start-up, from the start of its process to the first
//                       paint of its main window, in a folder of 10,000 archives against one
//                       of 10 (each a fresh process: this program in its start-up role)
// Paired rounds and ROW lines as BenchSupport.h describes them.
// Usage: bench_list [FOLDER] (default: a temporary folder). Build in Release for numbers.

#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/CMyListBox.h"
#include "BenchSupport.h"
#include "core/archive/PathRules.h"
#include "core/store/ArchiveFile.h"
#include "core/store/CRandomRange.h"
#include "resources/ResourceIds.h"
#include "TestSupport.h"

#include <QApplication>
#include <QListWidget>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

const int kArchives = Bench::Sized(10000, 200);
const int kBurst = Bench::Sized(1000, 20);
const int kFew = 10;
constexpr int kRounds = 9;

void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// Names as people give their archives: a word or two in any case, some with a number.
QStringList archiveNames(int count, quint32 seed, const QSet<QString> &taken = {})
{
    static const char *const kWords[] = {"bank",   "Mail",   "home",    "Work",   "server", "wifi",  "Router",
                                         "CARD",   "health", "Insurance", "car",  "tax",    "Phone", "shop",
                                         "school", "club",   "travel",  "Cloud",  "backup", "keys",  "caf\xc3\xa9"};
    QRandomGenerator generator(seed);
    QSet<QString> seen = taken;
    QStringList names;
    while (names.size() < count) {
        QString name = QString::fromUtf8(kWords[generator.bounded(int(std::size(kWords)))]);
        if (generator.bounded(2))
            name += QLatin1Char(' ') + QString::fromUtf8(kWords[generator.bounded(int(std::size(kWords)))]);
        name += QLatin1Char(' ') + QString::number(generator.bounded(100000));
        if (!seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
    }
    return names;
}

void writeArchives(const QString &folder, const QStringList &names, const QByteArray &archive)
{
    for (const QString &name : names) {
        QFile file(QDir(folder).filePath(name + QStringLiteral(".kvn")));
        if (!file.open(QIODevice::WriteOnly) || file.write(archive) != archive.size())
            fail("cannot write the archives");
    }
}

void removeArchives(const QString &folder, const QStringList &names)
{
    for (const QString &name : names)
        QFile::remove(QDir(folder).filePath(name + QStringLiteral(".kvn")));
}

// A list like the main window's, shown, to fill.
template <typename List>
std::unique_ptr<List> shownList(const QWidget *like)
{
    auto list = std::make_unique<List>();
    list->setUniformItemSizes(true);
    list->setFont(like->font());
    list->resize(like->size());
    list->show();
    QCoreApplication::processEvents();
    return list;
}

// Monotonic nanoseconds, the same clock in every process.
qint64 nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Notes the moment of the first paint of the widget it watches.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(qint64 *painted)
        : m_painted(painted)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || *m_painted != 0)
            return false;
        // The paint itself counts: the widget paints now, and the time is taken after it.
        watched->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        *m_painted = nowNs();
        return true;
    }

private:
    qint64 *m_painted;
};

// The start-up role: the program started on `folder` as a user starts it, through its own
// start (settings in a program folder of its own, a language chosen before); prints the
// moment its main window is first painted.
int startUpRole(int argc, char *argv[])
{
    QApplication application(argc, argv);
    CArchiveApp app;
    ProgramFolder programFolder(QStringLiteral("Tessaveldrimoor"));
    programFolder.prepare(&app);
    app.Ini().WriteText(Setting::Language, QStringLiteral("English.lng"));
    app.Ini().WriteText(Setting::UseWorkingFolder, QStringLiteral("1"));
    app.Ini().WriteText(Setting::WorkingFolder, QString::fromLocal8Bit(argv[2]));
    std::unique_ptr<CArchiveDlg> window = app.StartMainWindow();
    if (!window)
        fail("the start asked for a language");
    window->resize(1000, 700);
    // The first paint of the list, as the window system asks for it once the window shows.
    qint64 painted = 0;
    auto *list = window->Item<CMyListBox>(Ctl::ArchiveList);
    PaintWatch watch(&painted);
    list->viewport()->installEventFilter(&watch);
    window->show();
    QElapsedTimer waited;
    waited.start();
    while (painted == 0 && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (painted == 0)
        fail("the window was never painted");
    std::printf("%lld %d\n", static_cast<long long>(painted), window->Item<CMyListBox>(Ctl::ArchiveList)->GetCount());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && std::strcmp(argv[1], "--start-up") == 0)
        return startUpRole(argc, argv);
    QApplication application(argc, argv);
    QTemporaryDir temporary(Bench::WorkFolderTemplate(argc, argv));
    if (!temporary.isValid())
        fail("cannot create the benchmark folder");
    const QString many = temporary.path() + QStringLiteral("/many");
    const QString few = temporary.path() + QStringLiteral("/few");
    if (!QDir().mkpath(many) || !QDir().mkpath(few))
        fail("cannot create the folders");

    // One archive, written by the store, copied under every name.
    const QString first = QDir(few).filePath(QStringLiteral("first.kvn"));
    CRandomRange random;
    random.SetRange(127, 255);
    random.Seed();
    if (ArchiveFile::Write(first, "bench-password", "a note", random, ArchiveFile::FormatVersion::V2).code != ArchiveFile::Code::Ok)
        fail("cannot write the archive");
    QFile firstFile(first);
    if (!firstFile.open(QIODevice::ReadOnly))
        fail("cannot read the archive");
    const QByteArray archive = firstFile.readAll();
    firstFile.close();
    QFile::remove(first);
    const QStringList names = archiveNames(kArchives, 7);
    const QStringList burst = archiveNames(kBurst, 8, QSet<QString>(names.cbegin(), names.cend()));
    writeArchives(many, names, archive);
    writeArchives(few, names.mid(0, kFew), archive);
    std::printf("%d archives in %s, %d in %s\n", kArchives, qPrintable(many), kFew, qPrintable(few));

    // The program as a user starts it: settings in a program folder of its own, the
    // working folder remembered.
    CArchiveApp app;
    ProgramFolder programFolder(QStringLiteral("Tessaveldrimoor"), false);
    programFolder.prepare(&app);
    MessageBoxScript boxes(&app);
    app.Ini().WriteText(Setting::UseWorkingFolder, QStringLiteral("1"));
    auto startWindow = [&app](const QString &folder) {
        app.Ini().WriteText(Setting::WorkingFolder, folder);
        std::unique_ptr<CArchiveDlg> window = createMainWindow(&app);
        window->resize(1000, 700);
        window->show();
        window->repaint();
        return window;
    };

    // ---- Start-up -------------------------------------------------------------------------
    auto startUp = [](const QString &folder, int expected) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const qint64 started = nowNs();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--start-up"), folder});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            fail("the start-up run failed");
        const QList<QByteArray> figures = child.readAllStandardOutput().simplified().split(' ');
        if (figures.size() != 2 || figures.at(1).toInt() != expected)
            fail("the list does not show the folder's archives");
        return (figures.at(0).toLongLong() - started) / 1e6;
    };
    Bench::CompareTimed({"startup-10k-vs-10", "10 archives", 1.3, false, true, kRounds},
                        [&] { return startUp(many, kArchives); }, [&] { return startUp(few, kFew); });

    // ---- Fill -----------------------------------------------------------------------------
    std::unique_ptr<CArchiveDlg> window = startWindow(many);
    auto *windowList = window->Item<CMyListBox>(Ctl::ArchiveList);
    const QStringList diskOrder = PathRules::ListFiles(many, QStringLiteral("*.kvn"), QDir::Unsorted);
    QStringList unsorted;
    for (const QString &file : diskOrder)
        unsorted.append(file.chopped(4));
    const QStringList sorted = windowList->Texts();
    if (sorted.size() != kArchives)
        fail("the window does not list every archive");
    Bench::CompareTimed(
        {"list-fill-10k", "addItems", 1.5, false, true, kRounds},
        [&] {
            const auto list = shownList<CMyListBox>(windowList);
            QElapsedTimer timer;
            timer.start();
            list->Refill(unsorted);
            list->viewport()->repaint();
            const double ms = timer.nsecsElapsed() / 1e6;
            if (list->Texts() != sorted)
                fail("the list is not in order");
            return ms;
        },
        [&] {
            const auto list = shownList<QListWidget>(windowList);
            QElapsedTimer timer;
            timer.start();
            list->addItems(sorted);
            list->viewport()->repaint();
            return timer.nsecsElapsed() / 1e6;
        });

    // ---- Refill after a burst -------------------------------------------------------------
    auto burstRefill = [&](bool anew) {
        removeArchives(many, burst);
        window->RefreshArchiveList();
        writeArchives(many, burst, archive);
        if (anew)
            windowList->ResetContent();
        QElapsedTimer timer;
        timer.start();
        window->RefreshArchiveList();
        windowList->viewport()->repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        if (windowList->GetCount() != kArchives + kBurst)
            fail("the refill missed new archives");
        return ms;
    };
    Bench::CompareTimed({"list-refill-burst-1k", "fill anew", 1.0, false, false, kRounds},
                        [&] { return burstRefill(false); }, [&] { return burstRefill(true); });
    return 0;
}

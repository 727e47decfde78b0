#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/CMyListBox.h"
#include "core/search/ArchiveSearch.h"
#include "core/store/MemoryTuning.h"
#include "core/store/SecureWipe.h"
#include "resources/ResourceIds.h"
#include "app/CFindEdit.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPlainTextEdit>
#include <QtTest>

#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// Nothing of an archive's text stays readable in the program's memory once the archive is
// closed, locked, or passed by a find in all archives: the program reads its own memory
// afterwards and looks for a marker line of the text, as its bytes and as the editor's
// UTF-16.
//
// The marker never stands whole in this program's own data: its characters are computed
// one by one, and the scan compares memory against a masked copy.

namespace {

constexpr int kMarkerLength = 28;
constexpr unsigned char kMask = 0x5A;

char markerChar(int i)
{
    static const char kPool[] = "QJZXKVWYqjzxkvwy0123456789#%";
    return kPool[(i * 11 + 5) % (sizeof(kPool) - 1)];
}

// The marker as bytes in an encoding, each byte masked.
QByteArray maskedMarker(bool utf16)
{
    QByteArray masked;
    for (int i = 0; i < kMarkerLength; ++i) {
        masked.append(char(markerChar(i) ^ kMask));
        if (utf16)
            masked.append(char(0 ^ kMask));
    }
    return masked;
}

void appendMarker(QByteArray &text)
{
    for (int i = 0; i < kMarkerLength; ++i)
        text.append(markerChar(i));
}

// Notes with the marker on the first line and on one in the middle: about 4 MB of them,
// or a few short lines (whose blocks the allocator keeps in its per-thread cache).
QByteArray notesWithMarkers(bool large)
{
    const int kLines = large ? 90000 : 5;
    QByteArray text;
    text.reserve(kLines * 48);
    char line[96];
    for (int i = 0; i < kLines; ++i) {
        if (i == 0 || i == kLines / 2) {
            appendMarker(text);
            text.append(" the code of the safe\r\n");
            continue;
        }
        const int length = std::snprintf(line, sizeof(line), "%06d account note renew phone card %d\r\n", i, i * 7);
        text.append(line, length);
    }
    return text;
}

struct Hits
{
    int utf8 = 0;
    int utf16 = 0;
    QStringList where; // the mappings the hits are in
};

bool matchesAt(const unsigned char *at, const unsigned char *end, const QByteArray &masked)
{
    if (end - at < masked.size())
        return false;
    for (qsizetype j = 0; j < masked.size(); ++j) {
        if ((at[j] ^ kMask) != static_cast<unsigned char>(masked[j]))
            return false;
    }
    return true;
}

// Every readable private mapping of this process (its heap, stacks, anonymous memory and
// the libraries' data), read through /proc/self/mem into a buffer of the scan's own that
// the scan passes over.
Hits scanOwnMemory()
{
    const QByteArray masked8 = maskedMarker(false);
    const QByteArray masked16 = maskedMarker(true);
    const unsigned char first = static_cast<unsigned char>(masked8[0]) ^ kMask;
    constexpr size_t kChunk = 1 << 20;
    const size_t overlap = size_t(masked16.size());
    void *buffer = mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    Hits hits;
    if (buffer == MAP_FAILED) {
        hits.where << QStringLiteral("no buffer for the scan");
        return hits;
    }
    const quintptr ownStart = quintptr(buffer);
    const quintptr ownEnd = ownStart + kChunk;
    QFile maps(QStringLiteral("/proc/self/maps"));
    const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0 || !maps.open(QIODevice::ReadOnly)) {
        hits.where << QStringLiteral("cannot read the process's memory");
        munmap(buffer, kChunk);
        return hits;
    }
    const QList<QByteArray> lines = maps.readAll().split('\n');
    auto *bytes = static_cast<unsigned char *>(buffer);
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5 || fields.at(1).size() < 4)
            continue;
        const QByteArray &perms = fields.at(1);
        if (perms[0] != 'r' || perms[3] != 'p')
            continue;
        const QByteArray name = fields.size() > 5 ? fields.at(5) : QByteArray("[anonymous]");
        if (name == "[vvar]" || name == "[vsyscall]")
            continue;
        const QList<QByteArray> range = fields.at(0).split('-');
        const quintptr start = range.at(0).toULongLong(nullptr, 16);
        const quintptr end = range.at(1).toULongLong(nullptr, 16);
        if (start == ownStart && end == ownEnd)
            continue;
        // Terabytes reserved at once are AddressSanitizer's shadow: bits about the memory,
        // none of its contents, and far too much to read.
        if (end - start > (quintptr(1) << 40))
            continue;
        quintptr counted = 0; // hits are counted once where two reads overlap
        for (quintptr at = start; at < end;) {
            const size_t wanted = size_t(qMin<quintptr>(kChunk, end - at));
            const ssize_t got = pread(mem, bytes, wanted, off_t(at));
            if (got <= 0) {
                at += 4096; // a page that cannot be read
                continue;
            }
            const unsigned char *stop = bytes + got;
            for (const unsigned char *p = bytes; p < stop;) {
                p = static_cast<const unsigned char *>(std::memchr(p, first, size_t(stop - p)));
                if (!p)
                    break;
                const quintptr address = at + quintptr(p - bytes);
                if (address >= counted) {
                    const bool as8 = matchesAt(p, stop, masked8);
                    const bool as16 = !as8 && matchesAt(p, stop, masked16);
                    if (as8 || as16) {
                        (as8 ? hits.utf8 : hits.utf16) += 1;
                        hits.where << QString::fromLatin1(name);
                        counted = address + 1;
                    }
                }
                ++p;
            }
            if (size_t(got) < wanted || at + size_t(got) >= end)
                at += size_t(got);
            else
                at += size_t(got) - overlap;
        }
    }
    close(mem);
    munmap(buffer, kChunk);
    hits.where.removeDuplicates();
    return hits;
}

} // namespace

class TestMemory : public QObject, public ProgramFixture
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(startProgram()); }
    void cleanup() { stopProgram(); }

    void closedArchiveLeavesNoText_data();
    void closedArchiveLeavesNoText();
    void searchOverArchivesLeavesNoText_data();
    void searchOverArchivesLeavesNoText();
};

void TestMemory::closedArchiveLeavesNoText_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("large");
    QTest::newRow("Close") << "close" << true;
    QTest::newRow("Lock, after an edit it saves") << "lock" << true;
    QTest::newRow("find in all archives passes it") << "find in all" << true;
    QTest::newRow("Close, a few lines") << "close" << false;
    QTest::newRow("Lock, a few lines") << "lock" << false;
    QTest::newRow("find in all, a few lines") << "find in all" << false;
    QTest::newRow("every hit in one window, then Lock") << "every hit" << true;
    QTest::newRow("every hit in one window, a few lines, then Lock") << "every hit" << false;
}

void TestMemory::closedArchiveLeavesNoText()
{
    QFETCH(QString, how);
    QFETCH(bool, large);
    {
        QByteArray text = notesWithMarkers(large);
        QVERIFY(writeArchiveFile(workFile("Notes.kvn"), text, "pw"));
        SecureWipe(text);
    }
    QVERIFY(writeArchiveFile(workFile("Other.kvn"), "nothing here", "pw"));
    auto window = createMainWindow(m_app.get());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *editor = window->Item<QPlainTextEdit>(Ctl::Editor);

    if (how == QLatin1String("find in all")) {
        queueModalSteps({typePassword("pw")});
        window->Item<CFindEdit>(Ctl::FindAllText)->setText(QStringLiteral("needle"));
        window->SendCommand(Ctl::FindAll);
        QVERIFY(!window->IsArchiveOpen());
        QCOMPARE(m_boxes->shown().size(), 1); // not found
    } else if (how == QLatin1String("every hit")) {
        // The marked lines are hits: the window shows them (painted), until the lock.
        queueModalSteps({typePassword("pw")});
        window->Item<CFindEdit>(Ctl::FindAllText)->setText(QStringLiteral("safe"));
        window->SendCommand(Cmd::FindAllListed);
        auto *results = window->findChild<QDialog *>(QStringLiteral("findResults"));
        QVERIFY(results && results->isVisible());
        results->repaint();
        const Hits shown = scanOwnMemory();
        QVERIFY2(shown.utf16 > 0, qPrintable(shown.where.join(QLatin1Char(' '))));
        window->SendCommand(Cmd::LockNow);
        QVERIFY(!results->isVisible());
        QVERIFY(!window->IsArchiveOpen());
        QCOMPARE(m_boxes->shown().size(), 0);
    } else {
        select(*window, QStringLiteral("Notes"));
        queueModalSteps({typePassword("pw")});
        QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
        editor->viewport()->repaint(); // the first lines laid out, as the user sees them
        // The scan finds the text while it is open, in both forms.
        const Hits open = scanOwnMemory();
        QVERIFY2(open.utf8 > 0 && open.utf16 > 0, qPrintable(open.where.join(QLatin1Char(' '))));
        if (how == QLatin1String("lock")) {
            editor->moveCursor(QTextCursor::End);
            QTest::keyClicks(editor, QStringLiteral("typed"));
            window->SendCommand(Cmd::LockNow);
        } else {
            window->SendCommand(Ctl::Close);
        }
        QVERIFY(!window->IsArchiveOpen());
        QCOMPARE(m_boxes->shown().size(), 0);
    }
    QVERIFY(editor->toPlainText().isEmpty());

    const Hits left = scanOwnMemory();
    QVERIFY2(left.utf8 == 0 && left.utf16 == 0,
             qPrintable(QStringLiteral("%1 copies as bytes, %2 as UTF-16 in %3")
                            .arg(left.utf8)
                            .arg(left.utf16)
                            .arg(left.where.join(QLatin1Char(' ')))));
}

void TestMemory::searchOverArchivesLeavesNoText_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<int>("hits");
    QTest::addColumn<bool>("large");
    QTest::newRow("no hit") << "needle" << 0 << true;
    QTest::newRow("hits on the marked lines, then wiped") << "safe" << 2 << true;
    QTest::newRow("no hit, a few lines") << "needle" << 0 << false;
    QTest::newRow("hits, a few lines, then wiped") << "safe" << 2 << false;
}

// The search over archives wipes each text when it is done with it; what it yields holds
// the lines of its hits until they are wiped.
void TestMemory::searchOverArchivesLeavesNoText()
{
    QFETCH(QString, needle);
    QFETCH(int, hits);
    QFETCH(bool, large);
    {
        QByteArray text = notesWithMarkers(large);
        QVERIFY(writeArchiveFile(workFile("Notes.kvn"), text, "pw"));
        SecureWipe(text);
    }
    QVERIFY(writeArchiveFile(workFile("Other.kvn"), "nothing here", "pw"));
    const ArchiveSearch search{TextSearch::Matcher(needle)};
    ArchiveSearch::Result result = search.SearchAll(ArchiveSearch::FolderArchives(workFile(QString())), "pw");
    QCOMPARE(result.hits.size(), hits);
    if (hits > 0) {
        const Hits held = scanOwnMemory();
        QVERIFY2(held.utf16 == hits && held.utf8 == 0, qPrintable(held.where.join(QLatin1Char(' '))));
        ArchiveSearch::Wipe(result);
    }
    const Hits left = scanOwnMemory();
    QVERIFY2(left.utf8 == 0 && left.utf16 == 0,
             qPrintable(QStringLiteral("%1 copies as bytes, %2 as UTF-16 in %3")
                            .arg(left.utf8)
                            .arg(left.utf16)
                            .arg(left.where.join(QLatin1Char(' ')))));
}
#if defined(TESSA_TEST_WITH_ASAN)
// AddressSanitizer's allocator keeps freed blocks aside for a while; it fills them as the
// program's allocator does, so that what the test reads is what the program left. Asked
// for by the program itself, so that it holds however the test program is started.
extern "C" const char *__asan_default_options()
{
    return "max_free_fill_size=2147483647:free_fill_byte=255";
}
#endif

int main(int argc, char **argv)
{
    MemoryTuning::Apply(); // the allocator as the program sets it up
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestMemory test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_memory.moc"

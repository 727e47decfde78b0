#pragma once
#include "Sanitizers.h"
#include "core/backup/ZipBackup.h"
#include "core/store/ArchiveFile.h"
#include "core/store/ArchiveHistory.h"
#include "core/store/FolderRekey.h"
#include "core/time/Clock.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

// How QCOMPARE prints the archive codes and format versions: name and number
// ("EndsInText (202)", "V3 (3)"). Found by argument-dependent lookup.
namespace ArchiveFile {
char *toString(Code code);
char *toString(FormatVersion version);
} // namespace ArchiveFile

// What tests of the window-free core share with every other test: files, archives and the
// core's global test seams. It links no window code.

// Where the tests find what the build made and the sources they read: fixed when the tests
// are built, so that a test program runs alike from ctest, from any folder or a debugger.
QString sourcePath(const QString &relative); // a file or folder of the source tree
QString builtProgramFolder();                 // the program's folder in the build tree (no separator)
QString kvnProgram();                         // the command-line program built with it
QString testProgram(const QString &name);     // a helper program built beside the test programs

QByteArray readAll(const QString &path); // empty when the file cannot be read
bool writeAll(const QString &path, const QByteArray &content);

// A listing of a folder's names, or a snapshot keyed by paths below it, without the archives'
// history (ArchiveHistory): for tests of what else a folder holds.
QStringList withoutHistory(QStringList entries);
QMap<QString, QByteArray> withoutHistory(QMap<QString, QByteArray> files);
// The bytes of the newest version the history keeps of the archive `archivePath` (empty:
// none).
QByteArray newestVersionBytes(const QString &archivePath);

// Runs the core's test helper program (tests/store/helper, built beside the tests), for what a
// test can only see from outside, such as a kill in the middle of a save: its output, or an
// empty result when it did not end normally.
struct HelperRun
{
    bool normalExit = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
HelperRun runHelper(const QStringList &arguments);

// An archive as the program writes it (version 2), and one in the old version-1 layout:
// "Tessaveldrimoor1", the same fields, no marker. False when it could not be written.
bool writeArchiveFile(const QString &path, const QByteArray &text, const QByteArray &password);
bool writeVersion1ArchiveFile(const QString &path, const QByteArray &text, const QByteArray &password);

// The costs every test program gives new version-3 salts instead of calibrated ones (256 MiB
// and about a second per derivation): the header records them, so the archives are valid.
// Set when the program starts and again by every CoreHooksGuard.
inline constexpr ArchiveFile::KdfParams kTestKdf{1, 8};

// The core's global test seams (save, backup and re-key faults, scratch files, the default key,
// the random range's messages), set through this guard: all of them are undone when it
// goes, also after a failure (the key-derivation costs go back to kTestKdf).
class CoreHooksGuard
{
public:
    CoreHooksGuard();
    ~CoreHooksGuard();
    CoreHooksGuard(const CoreHooksGuard &) = delete;
    CoreHooksGuard &operator=(const CoreHooksGuard &) = delete;

    void setSaveHook(std::function<bool(ArchiveFile::SaveStep step, const QString &temporaryPath)> hook);
    void setFaultHook(std::function<bool(ZipBackup::Step step, const QString &path)> hook);
    void setRekeyFaultHook(std::function<bool(FolderRekey::Step step, const QString &path)> hook);
    void setUnnamedScratchFiles(bool allowed); // for archives, backups and re-keys alike
    void setDefaultKey(const QByteArray &key);
    void setRandomMessageSink(std::function<void(const QString &)> sink);
    // How long a writer waits for a folder another holds before it says so (FolderJournal).
    void setWriterWait(std::chrono::milliseconds wait);
    // The archives' history: what it keeps, whether it may hard-link, a hook at its steps.
    void setHistoryPolicy(const ArchiveHistory::Policy &policy);
    void setHardLinks(bool allowed);
    void setHistoryStepHook(std::function<void(ArchiveHistory::Step step, const QString &path)> hook);
};

// The program's clock, standing still for a test from its creation to its end: the time
// moves only by Advance, and what waits for it looks again at once.
class MockClock : public Clock
{
public:
    MockClock() { SetInstance(this); }
    ~MockClock() override { SetInstance(nullptr); }
    MockClock(const MockClock &) = delete;
    MockClock &operator=(const MockClock &) = delete;

    void Advance(qint64 milliseconds)
    {
        m_now += milliseconds;
        emit Moved();
    }

    // The calendar time the clock shows now (UTC); Advance moves it on as well.
    void SetUtc(qint64 millisecondsSinceEpoch) { m_utcAtStart = millisecondsSinceEpoch - m_now; }

protected:
    qint64 Milliseconds() const override { return m_now; }
    qint64 UtcMilliseconds() const override { return m_utcAtStart + m_now; }

private:
    qint64 m_now = 1000;
    qint64 m_utcAtStart = 1798761600000; // 2027-01-01 00:00 UTC
};

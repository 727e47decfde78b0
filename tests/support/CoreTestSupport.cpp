/*
 * Supplies the tests with file access, sample archives, a runner for the helper program and
 * control over the core's global hooks. Plain whole-file reads and writes underlie the archive
 * builders, and the version-1 builder reworks a file that the ordinary archive writer has just
 * made. The hooks are process-wide state: cheap key-derivation costs are set during static
 * initialization, the guard's setters forward to the core, and its destructor puts defaults back.
 * The printers at the end give QTest readable values for failed comparisons.
 */
#include "CoreTestSupport.h"
#include "BuildVersion.h"
#include "core/store/FolderJournal.h"

#include "core/store/CRandomRange.h"
#include "core/store/Rc4Crypt.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

// Before any test runs: no test program calibrates unless it asks to.
const bool kTestCostsSet = [] {
    ArchiveFile::SetKdfParamsForTesting(kTestKdf);
    return true;
}();

} // namespace

QString sourcePath(const QString &relative)
{
    // The macro must expand to a string literal, because the slash is joined to it at compile
    // time.
    return QStringLiteral(TESSA_SOURCE_DIR "/") + relative;
}

QString builtProgramFolder()
{
    return QStringLiteral(TESSA_PROGRAM_DIR);
}

QString kvnProgram()
{
    return QStringLiteral(TESSA_TEST_KVN);
}

QString testProgram(const QString &name)
{
    // Needs a living QCoreApplication, so runHelper, which finds its program through here, does
    // too.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // An empty file and one that cannot be opened give the same result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

HelperRun runHelper(const QStringList &arguments)
{
    HelperRun run;
    QProcess process;
    process.start(testProgram(QStringLiteral("store_helper")), arguments);
    // Failing to start, or running past one minute, returns the untouched defaults: normalExit
    // false, exitCode -1 and no output. QProcess's destructor kills a helper still running.
    if (!process.waitForStarted() || !process.waitForFinished(60000))
        return run;
    // A helper that crashed or was killed also gets here: normalExit stays false, but the output
    // it had written is kept.
    run.normalExit = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QStringList withoutHistory(QStringList entries)
{
    entries.removeAll(ArchiveHistory::kFolderName);
    return entries;
}

QMap<QString, QByteArray> withoutHistory(QMap<QString, QByteArray> files)
{
    files.removeIf([](const QMap<QString, QByteArray>::iterator &file) {
        // The slash limits the match to paths below the history folder; a sibling whose name
        // merely begins the same way stays.
        return file.key() == ArchiveHistory::kFolderName
            || file.key().startsWith(ArchiveHistory::kFolderName + QLatin1Char('/'));
    });
    return files;
}

QByteArray newestVersionBytes(const QString &archivePath)
{
    const QList<ArchiveHistory::Version> versions = ArchiveHistory::Versions(archivePath);
    // Relies on Versions listing the newest first.
    return versions.isEmpty() ? QByteArray() : readAll(versions.first().path);
}

bool writeArchiveFile(const QString &path, const QByteArray &text, const QByteArray &password)
{
    CRandomRange random;
    random.SetRange(127, 255);
    return ArchiveFile::Write(path, password, text, random).code == ArchiveFile::Code::Ok;
}

bool writeVersion1ArchiveFile(const QString &path, const QByteArray &text, const QByteArray &password)
{
    if (!writeArchiveFile(path, text, password))
        return false;
    // The lengths must be read while the file still has the layout writeArchiveFile gave it.
    const ArchiveFile::HeaderInfo header = ArchiveFile::ReadHeader(path);
    QByteArray bytes = readAll(path);
    // Index 15 is the sixteenth byte, the digit that ends "Tessaveldrimoor1".
    bytes[15] = '1';
    // Drops whatever follows the text. With a filler of 10 and a text of 100 bytes, the first 141
    // bytes remain.
    bytes.truncate(31 + header.fillerLength + header.textLength);
    return writeAll(path, bytes) && readAll(path) == bytes;
}

CoreHooksGuard::CoreHooksGuard()
{
    Q_UNUSED(kTestCostsSet);
    ArchiveFile::SetKdfParamsForTesting(kTestKdf);
}

CoreHooksGuard::~CoreHooksGuard()
{
    // Every seam is reset whether or not the test touched it, so nothing has to be remembered. It
    // also means that guards do not nest: when an inner one ends, the outer one's settings are
    // gone.
    ArchiveFile::SetSaveHook({});
    FolderJournal::SetWriterWait(std::chrono::milliseconds(0));
    ArchiveFile::SetUnnamedScratchFiles(true);
    ArchiveFile::SetKdfParamsForTesting(kTestKdf);
    ArchiveFile::SetKdfLimitsForTesting();
    ArchiveFile::ClearKeyCache();
    ZipBackup::SetFaultHook({});
    ZipBackup::SetUnnamedScratchFiles(true);
    FolderRekey::SetFaultHook({});
    FolderRekey::SetUnnamedScratchFiles(true);
    SetDefaultKey(QByteArray());
    CRandomRange::SetMessageSink({});
    ArchiveHistory::SetPolicy(ArchiveHistory::Policy());
    ArchiveHistory::SetHardLinks(true);
    ArchiveHistory::SetStepHook({});
}

void CoreHooksGuard::setHistoryPolicy(const ArchiveHistory::Policy &policy)
{
    ArchiveHistory::SetPolicy(policy);
}

void CoreHooksGuard::setHardLinks(bool allowed)
{
    ArchiveHistory::SetHardLinks(allowed);
}

void CoreHooksGuard::setHistoryStepHook(std::function<void(ArchiveHistory::Step, const QString &)> hook)
{
    ArchiveHistory::SetStepHook(std::move(hook));
}

void CoreHooksGuard::setSaveHook(std::function<bool(ArchiveFile::SaveStep, const QString &)> hook)
{
    // A hook that captures a test's locals by reference needs the guard declared after them, so
    // that the guard is destroyed, and the hook cleared, first.
    ArchiveFile::SetSaveHook(std::move(hook));
}

void CoreHooksGuard::setFaultHook(std::function<bool(ZipBackup::Step, const QString &)> hook)
{
    ZipBackup::SetFaultHook(std::move(hook));
}

void CoreHooksGuard::setRekeyFaultHook(std::function<bool(FolderRekey::Step, const QString &)> hook)
{
    FolderRekey::SetFaultHook(std::move(hook));
}

void CoreHooksGuard::setUnnamedScratchFiles(bool allowed)
{
    // Each of the three modules keeps its own switch.
    ArchiveFile::SetUnnamedScratchFiles(allowed);
    ZipBackup::SetUnnamedScratchFiles(allowed);
    FolderRekey::SetUnnamedScratchFiles(allowed);
}

void CoreHooksGuard::setDefaultKey(const QByteArray &key)
{
    // Calls the core's free function, which differs from this member only in the case of its first
    // letter.
    SetDefaultKey(key);
}

void CoreHooksGuard::setWriterWait(std::chrono::milliseconds wait)
{
    FolderJournal::SetWriterWait(wait);
}

void CoreHooksGuard::setRandomMessageSink(std::function<void(const QString &)> sink)
{
    CRandomRange::SetMessageSink(std::move(sink));
}

namespace ArchiveFile {

char *toString(Code code)
{
    // Stays in place for a value that matches no enumerator; the number printed beside it still
    // identifies it.
    const char *name = "unknown code";
    switch (code) {
    case Code::Ok: name = "Ok"; break;
    case Code::CannotCreate: name = "CannotCreate"; break;
    case Code::WriteFailed: name = "WriteFailed"; break;
    case Code::NoMemory: name = "NoMemory"; break;
    case Code::EndsInText: name = "EndsInText"; break;
    case Code::ReadError: name = "ReadError"; break;
    case Code::NotArchive: name = "NotArchive"; break;
    case Code::WrongPassword: name = "WrongPassword"; break;
    case Code::Damaged: name = "Damaged"; break;
    }
    // QTest::toString allocates the text, and QTest frees it after printing.
    return QTest::toString(QStringLiteral("%1 (%2)").arg(QLatin1String(name)).arg(CodeNumber(code)));
}

char *toString(FormatVersion version)
{
    const char *name = "unknown number";
    switch (version) {
    case FormatVersion::Unknown: name = "Unknown"; break;
    case FormatVersion::V1: name = "V1"; break;
    case FormatVersion::V2: name = "V2"; break;
    case FormatVersion::V3: name = "V3"; break;
    }
    return QTest::toString(QStringLiteral("%1 (%2)").arg(QLatin1String(name)).arg(FormatNumber(version)));
}

} // namespace ArchiveFile

#include "CoreTestSupport.h"
#include "core/store/FolderJournal.h"

#include "core/store/CRandomRange.h"
#include "core/store/Rc4Crypt.h"

#include <QFile>
#include <QProcess>

namespace {

// Before any test runs: no test program calibrates unless it asks to.
const bool kTestCostsSet = [] {
    ArchiveFile::SetKdfParamsForTesting(kTestKdf);
    return true;
}();

} // namespace

QByteArray readAll(const QString &path)
{
    QFile file(path);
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
    process.start(qEnvironmentVariable("TESSA_STORE_HELPER"), arguments);
    if (!process.waitForStarted() || !process.waitForFinished(60000))
        return run;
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
        return file.key() == ArchiveHistory::kFolderName
            || file.key().startsWith(ArchiveHistory::kFolderName + QLatin1Char('/'));
    });
    return files;
}

QByteArray newestVersionBytes(const QString &archivePath)
{
    const QList<ArchiveHistory::Version> versions = ArchiveHistory::Versions(archivePath);
    return versions.isEmpty() ? QByteArray() : readAll(versions.first().path);
}

bool writeArchiveFile(const QString &path, const QByteArray &text, const QByteArray &password)
{
    CRandomRange random;
    random.SetRange(127, 255);
    return ArchiveFile::Write(path, password, text, random).code == ArchiveFile::Ok;
}

bool writeVersion1ArchiveFile(const QString &path, const QByteArray &text, const QByteArray &password)
{
    if (!writeArchiveFile(path, text, password))
        return false;
    const ArchiveFile::HeaderInfo header = ArchiveFile::ReadHeader(path);
    QByteArray bytes = readAll(path);
    bytes[15] = '1';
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
    ArchiveFile::SetUnnamedScratchFiles(allowed);
    ZipBackup::SetUnnamedScratchFiles(allowed);
    FolderRekey::SetUnnamedScratchFiles(allowed);
}

void CoreHooksGuard::setDefaultKey(const QByteArray &key)
{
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

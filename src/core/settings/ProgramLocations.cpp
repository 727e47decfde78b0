/*
 * Decides where the settings file and the working folder lie. IsPortable looks at the disk; its
 * answer is meant to be handed to SettingsFile as a flag, which then only builds a path. No
 * function here creates the folders it names.
 */
#include "core/settings/ProgramLocations.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace ProgramLocations {

bool IsWritableFolder(const QString &folder)
{
    // Making a file is the one test that holds everywhere: permission bits, access
    // lists, read-only media and Windows' protected folders alike.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("write-test-XXXXXX.tmp")));
    // The probe's destructor deletes the file again, so a successful test leaves nothing behind.
    return probe.open();
}

bool IsPortable(const QString &programFolder, const FolderCheck &writable)
{
    // The marker is tested first: it settles the answer even where the folder is writable.
    if (QFileInfo::exists(QDir(programFolder).filePath(kInstalledMarker)))
        return false;
    return writable ? writable(programFolder) : IsWritableFolder(programFolder);
}

QString SettingsFile(const QString &programFolder, const QString &baseName, bool portable)
{
    const QString fileName = baseName + QStringLiteral(".ini");
    if (portable)
        return QDir::toNativeSeparators(QDir(programFolder).filePath(fileName));
    // The generic location carries no program name, so the organisation folder is added below.
    const QDir config(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    return QDir::toNativeSeparators(config.filePath(kOrganisation + QLatin1Char('/') + fileName));
}

QString UserWorkingFolder(const QString &baseName)
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    return QDir::toNativeSeparators(QDir(documents).filePath(baseName) + QLatin1Char('/'));
}

} // namespace ProgramLocations

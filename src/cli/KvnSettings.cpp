#include "cli/KvnSettings.h"

#include "core/history/HistorySettings.h"
#include "core/settings/CIni.h"
#include "core/settings/ProgramLocations.h"
#include "core/store/ArchiveFile.h"
#include "core/store/Rc4Crypt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace Kvn {

Failure LoadSettings(Context &context)
{
    const Options &options = context.options;
    const bool named = !options.settingsFile.isEmpty();
    // Unnamed: the program's own settings file, found as the program finds it from this folder.
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString path = named ? options.settingsFile
                               : ProgramLocations::SettingsFile(programFolder, QStringLiteral("Tessaveldrimoor"),
                                                                ProgramLocations::IsPortable(programFolder));
    const QFileInfo info(path);
    if (!info.exists()) {
        if (named)
            return Fail(ExitSettings, QDir::toNativeSeparators(path) + QStringLiteral(": no such settings file"));
        return Failure();
    }
    if (!info.isFile() || !info.isReadable())
        return Fail(ExitSettings,
                    QDir::toNativeSeparators(path) + QStringLiteral(": the settings file cannot be read"));
    CIni ini;
    ini.SetFile(path);
    context.newArchiveFormat = ArchiveFile::NewArchiveFormatFromSetting(ini.ReadNumber(Setting::NewArchiveFormat));
    ArchiveFile::UseKdfSetting(ini.ReadText(Setting::NewArchiveKdf));
    HistorySettings::Use(ini);
    const QString hex = ini.ReadText(Setting::DefaultKeyHex);
    if (hex.trimmed().isEmpty())
        return Failure();
    const QByteArray key = DefaultKeyFromHex(hex);
    // A key that cannot be read is refused rather than replaced by the built-in one: an
    // archive saved with the wrong key could not be opened by the program.
    if (key.isEmpty())
        return Fail(ExitSettings, QDir::toNativeSeparators(path) + QStringLiteral(": %1/%2 is not hex text")
                                                                       .arg(SpecOf(Setting::DefaultKeyHex).section,
                                                                            SpecOf(Setting::DefaultKeyHex).key));
    SetDefaultKey(key);
    return Failure();
}

} // namespace Kvn

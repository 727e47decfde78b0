// libFuzzer target for the settings-file reader and writer: any file must read without a
// crash, and a value written must read back as written.
#include "core/settings/CIni.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Fuzz.ini"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    CIni ini;
    ini.SetFile(path);
    const QString setup = QStringLiteral("Setup");
    const QString currentSet = QStringLiteral("CurrentSet");
    ini.ReadText(setup, QStringLiteral("Language"));
    ini.ReadText(setup, QStringLiteral("DefaultKeyHex"));
    for (int base : {2, 8, 10, 16})
        ini.ReadNumber(currentSet, QStringLiteral("ReuseFolder"), 0, base);
    CIni::ParseUnsigned(QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size)), 10);

    const QString folderValue = QStringLiteral("C:\\Notes\\");
    const QString lastFile = ini.ReadText(currentSet, QStringLiteral("LastFile"));
    if (!ini.WriteText(setup, QStringLiteral("Folder"), folderValue))
        return 0;
    if (ini.ReadText(setup, QStringLiteral("Folder")) != folderValue)
        __builtin_trap(); // the value written does not read back
    if (ini.ReadText(currentSet, QStringLiteral("LastFile")) != lastFile)
        __builtin_trap(); // writing one value changed another
    return 0;
}

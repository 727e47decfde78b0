// libFuzzer target: any file content must give a result code, never a crash or a hang.
#include "store/ArchiveFile.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.kvn"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    // The first byte picks the password: none, or a short one.
    const QByteArray password = size > 0 && (data[0] & 1) ? QByteArray("secret") : QByteArray();
    const ArchiveFile::ReadResult result = ArchiveFile::Read(path, password);
    if (result.code == 0 && result.text.size() > int(size))
        __builtin_trap(); // a text longer than the file cannot have come from it
    return 0;
}

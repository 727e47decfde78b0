// libFuzzer target for the archive reader: any content must give a result code, never a
// crash or a hang; a text that reads back must survive a save and a second read.
#include "core/store/ArchiveFile.h"
#include "core/store/CRandomRange.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

// The password of the seed archives that have one (see make_fuzz_corpus).
const QByteArray kFuzzPassword("secret");

void check(const QByteArray &content, const QByteArray &password)
{
    QBuffer device;
    device.setData(content);
    if (!device.open(QIODevice::ReadOnly))
        return;
    const ArchiveFile::ReadResult result = ArchiveFile::Read(device, password);
    if (result.code != 0)
        return;
    if (result.text.size() > content.size())
        __builtin_trap(); // a text longer than the file cannot have come from it

    // What was read is saved again and must read back the same.
    static CRandomRange random = [] {
        CRandomRange range;
        range.SetRange(127, 255);
        return range;
    }();
    QBuffer saved;
    if (!saved.open(QIODevice::ReadWrite)
        || ArchiveFile::Write(saved, password, result.text, random).code != 0 || !saved.seek(0))
        __builtin_trap();
    const ArchiveFile::ReadResult again = ArchiveFile::Read(saved, password);
    if (again.code != 0 || !again.version2 || again.text != result.text)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A version-3 header the fuzzer may come upon asks for cheap key derivations only;
    // fuzz_archive_v3 covers that reader.
    ArchiveFile::SetKdfLimitsForTesting({2, 64, 128});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    // Both keys every time: the default key (no password) and the seeds' password.
    check(content, QByteArray());
    check(content, kFuzzPassword);
    return 0;
}

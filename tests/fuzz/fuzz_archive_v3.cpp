// libFuzzer target for the reader of version-3 archives: any content must give a result
// code, never a crash, a hang or a run away allocation; the check without a password
// never passes what the reader refuses before it needs the password; a text that reads
// must survive a save and a second read.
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
    const int structure = ArchiveFile::CheckStructure(content.left(ArchiveFile::kStructureBytes), content.size());
    if (result.code == 0 && structure != 0)
        __builtin_trap(); // the structure check refused what the reader read
    if (result.code != 0 || result.version != 3)
        return;
    if (result.text.size() + 116 != content.size())
        __builtin_trap(); // header, text and tag are the whole file

    static CRandomRange random;
    QBuffer saved;
    if (!saved.open(QIODevice::ReadWrite)
        || ArchiveFile::Write(saved, password, result.text, random, 3).code != 0 || !saved.seek(0))
        __builtin_trap();
    const ArchiveFile::ReadResult again = ArchiveFile::Read(saved, password);
    if (again.code != 0 || again.version != 3 || again.text != result.text)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The seeds are written with the cheapest costs; a mutated header may ask for more, up
    // to these limits (the reader's own limits would make each run take seconds).
    ArchiveFile::SetKdfLimitsForTesting({2, 64, 128});
    ArchiveFile::SetKdfParamsForTesting({1, 8});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    check(content, QByteArray());
    check(content, kFuzzPassword);
    return 0;
}

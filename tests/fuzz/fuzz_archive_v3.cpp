// libFuzzer target for the reader of version-3 archives: any content must give a result
// code, never a crash, a hang or a run away allocation; the check without a password
// never passes what the reader refuses before it needs the password; a text that reads
// must survive a save and a second read.
#include "ArchiveFuzzing.h"

namespace {

void check(const QByteArray &content, const QByteArray &password)
{
    const ArchiveFile::ReadResult result = ArchiveFuzzing::ReadFromMemory(content, password);
    const ArchiveFile::Code structure = ArchiveFile::CheckStructure(content.left(ArchiveFile::kStructureBytes), content.size());
    if (result.code == ArchiveFile::Code::Ok && structure != ArchiveFile::Code::Ok)
        __builtin_trap(); // the structure check refused what the reader read
    if (result.code != ArchiveFile::Code::Ok || result.formatVersion != ArchiveFile::FormatVersion::V3)
        return;
    if (result.text.size() + 116 != content.size())
        __builtin_trap(); // header, text and tag are the whole file
    ArchiveFuzzing::CheckSaveReadsBack(result.text, password, ArchiveFile::FormatVersion::V3);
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
    ArchiveFuzzing::CheckWithBothKeys(data, size, check);
    return 0;
}

// libFuzzer target for the archive reader: any content must give a result code, never a
// crash or a hang; a text that reads back must survive a save and a second read.
#include "ArchiveFuzzing.h"

namespace {

void check(const QByteArray &content, const QByteArray &password)
{
    const ArchiveFile::ReadResult result = ArchiveFuzzing::ReadFromMemory(content, password);
    if (result.code != ArchiveFile::Code::Ok)
        return;
    if (result.text.size() > content.size())
        __builtin_trap(); // a text longer than the file cannot have come from it
    ArchiveFuzzing::CheckSaveReadsBack(result.text, password, ArchiveFile::FormatVersion::V2);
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
    ArchiveFuzzing::CheckWithBothKeys(data, size, check);
    return 0;
}

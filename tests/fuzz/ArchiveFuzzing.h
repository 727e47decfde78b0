#pragma once
// What the archive readers' fuzz targets share: the seeds' password, reading from memory,
// and the check that a text read survives a save and a second read.
#include "core/store/ArchiveFile.h"
#include "core/store/CRandomRange.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace ArchiveFuzzing {

// The password of the seed archives that have one (see make_fuzz_corpus).
inline const QByteArray kPassword("secret");

inline ArchiveFile::ReadResult ReadFromMemory(const QByteArray &content, const QByteArray &password)
{
    QBuffer device;
    device.setData(content);
    device.open(QIODevice::ReadOnly); // a closed device reads as a read error
    return ArchiveFile::Read(device, password);
}

// Saves `text` in `version` and reads it back: it must give the same text in that version.
inline void CheckSaveReadsBack(const QByteArray &text, const QByteArray &password, ArchiveFile::FormatVersion version)
{
    static const CRandomRange random = [] {
        CRandomRange range;
        range.SetRange(127, 255);
        return range;
    }();
    QBuffer saved;
    if (!saved.open(QIODevice::ReadWrite) || ArchiveFile::Write(saved, password, text, random, version).code != ArchiveFile::Code::Ok
        || !saved.seek(0))
        __builtin_trap();
    const ArchiveFile::ReadResult again = ArchiveFile::Read(saved, password);
    if (again.code != ArchiveFile::Code::Ok || again.formatVersion != version || again.text != text)
        __builtin_trap();
}

// The fuzzer's input, checked with both keys every time: the default key (no password)
// and the seeds' password.
inline void CheckWithBothKeys(const uint8_t *data, size_t size,
                              void (*check)(const QByteArray &content, const QByteArray &password))
{
    const QByteArray content = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    check(content, QByteArray());
    check(content, kPassword);
}

} // namespace ArchiveFuzzing

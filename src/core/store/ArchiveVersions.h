#pragma once
// Inside the archive store: the reader and the writer of each archive version, behind
// the one entry point of ArchiveFile (which reads the first bytes and hands over to the
// version they name) and the one verified save that every version shares.
#include "core/store/ArchiveFile.h"

#include <QByteArray>
#include <QString>

class CRandomRange;
class QIODevice;

namespace ArchiveFile::Versions {

// How many bytes at the start of a file the entry point reads to tell the version.
inline constexpr int kProbeSize = 16;

// Reads up to size bytes, as many as the device still has. -1 on a read error.
qint64 ReadUpTo(QIODevice &device, char *buffer, qint64 size);
// The system's own text for running out of memory ("Cannot allocate memory").
QString OutOfMemory();

// ---- Versions 1 and 2 (RC4 under the password, check marker in version 2) -----------------
// `probe` holds the first kProbeSize bytes of the archive, already read from the device
// (zeros where the file is shorter).
bool IsV12(const char *probe);
ReadResult ReadV12(QIODevice &device, const char *probe, const ArchiveKey &key);
Code CheckV12(QIODevice &device, const char *probe);
Code CheckV12(const QByteArray &start, qint64 fileSize);
Code ReadHeaderV12(QIODevice &device, const char *probe, HeaderInfo *info);
// The complete version-2 archive of `text`, checked to decode back. Ok, or WriteFailed with the reason.
Code BuildV2(const ArchiveKey &key, const QByteArray &text, const CRandomRange &random, QByteArray *image,
            QString *reason);

// ---- Version 3 (Argon2id, XChaCha20-Poly1305) --------------------------------------------
bool IsV3(const char *probe);
ReadResult ReadV3(QIODevice &device, const char *probe, const ArchiveKey &key);
Code CheckV3(QIODevice &device, const char *probe);
Code CheckV3(const QByteArray &start, qint64 fileSize);
Code ReadHeaderV3(QIODevice &device, const char *probe, HeaderInfo *info);
// The complete version-3 archive of `text` under `salt` and its costs (a new random salt,
// the calibrated costs where they are empty). Ok, or WriteFailed with the reason.
Code BuildV3(const ArchiveKey &key, const QByteArray &text, const KdfSalt &salt, QByteArray *image,
            QString *reason);
// SaltForNewArchive.
KdfSalt ChooseSalt(const QString &folder, const ArchiveKey &key, const QString &target, int freshDerivations);

} // namespace ArchiveFile::Versions

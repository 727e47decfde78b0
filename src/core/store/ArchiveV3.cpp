// Version 3 of the archive format: keys from the password by Argon2id, a keyed BLAKE2b
// check of the header that tells a wrong password, and the text under XChaCha20-Poly1305
// whose tag tells a changed or damaged file. The layout: docs/archive-format-v3.md.
#include "core/store/ArchiveVersions.h"

#include "core/store/FileReplace.h"
#include "core/store/KeyCache.h"
#include "core/store/Rc4Crypt.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace ArchiveFile::Versions {

namespace {

// Upper case sets this magic apart from the mixed-case one of versions 1 and 2. Its 15 bytes and
// the version byte at offset 15 fill the 16-byte probe exactly, so both are known before anything
// more is read.
constexpr char kMagic[15] = {'T', 'E', 'S', 'S', 'A', 'V', 'E', 'L', 'D', 'R', 'I', 'M', 'O', 'O', 'R'};
constexpr unsigned char kVersion = 3;
constexpr unsigned char kKdfArgon2id13 = 1;
constexpr unsigned char kCipherXChaCha20Poly1305 = 1;

// Offsets of the header's fields.
constexpr int kVersionOffset = 15;
constexpr int kKdfOffset = 16;
constexpr int kCipherOffset = 17;
constexpr int kReservedOffset = 18; // 2 bytes, zero
constexpr int kOpsOffset = 20;
constexpr int kMemoryOffset = 24;
constexpr int kSaltOffset = 28;
constexpr int kNonceOffset = kSaltOffset + kSaltSize;                                   // 44
constexpr int kCheckOffset = kNonceOffset + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES; // 68
constexpr int kCheckSize = 32;
constexpr int kHeaderSize = kCheckOffset + kCheckSize;                                   // 100
constexpr int kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;                      // 16
static_assert(kHeaderSize <= kStructureBytes, "the structure check reads the whole header");
static_assert(kTagSize >= 10, "the text's buffer keeps 10 zero bytes after the text in the tag's place");
static_assert(KeyCache::kKeySize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES, "one key size");

// The costs new salts get instead of calibrated ones (the setting, or a test's); empty: none.
KdfParams &fixedParams()
{
    static KdfParams params;
    return params;
}

bool isEmpty(const KdfParams &params)
{
    return params.opsLimit == 0 && params.memoryKiB == 0;
}

KdfLimits &currentLimits()
{
    static KdfLimits limits;
    return limits;
}

quint32 littleEndian(const unsigned char *bytes)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit. The bytes 00 00 01 00 give 65536 on a machine of either byte
    // order.
    return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 | quint32(bytes[3]) << 24;
}

void putLittleEndian(unsigned char *out, quint32 value)
{
    for (int n = 0; n < 4; ++n)
        out[n] = static_cast<unsigned char>(value >> (8 * n));
}

// Reads the header's fields. Ok, NotArchive (another version) or Damaged (fields no archive of ours
// holds, or costs beyond the limits).
Code parseHeader(const unsigned char *header, KdfParams *kdf)
{
    if (header[kVersionOffset] != kVersion)
        return Code::NotArchive;
    if (header[kKdfOffset] != kKdfArgon2id13 || header[kCipherOffset] != kCipherXChaCha20Poly1305
        || header[kReservedOffset] != 0 || header[kReservedOffset + 1] != 0)
        return Code::Damaged;
    kdf->opsLimit = littleEndian(header + kOpsOffset);
    kdf->memoryKiB = littleEndian(header + kMemoryOffset);
    return WithinLimits(*kdf) ? Code::Ok : Code::Damaged;
}

// Whether `bodySize` bytes after the header can be a text and its tag.
Code checkBodySize(qint64 bodySize)
{
    return bodySize < kTagSize || bodySize - kTagSize > kMaxTextLength ? Code::Damaged : Code::Ok;
}

// The header after the probe: Ok with the header complete in `header`, ReadError,
// NotArchive or Damaged.
Code readHeader(QIODevice &device, const char *probe, unsigned char *header, KdfParams *kdf)
{
    std::memcpy(header, probe, kProbeSize);
    const qint64 got = ReadUpTo(device, reinterpret_cast<char *>(header) + kProbeSize, kHeaderSize - kProbeSize);
    if (got < 0)
        return Code::ReadError;
    if (header[kVersionOffset] != kVersion)
        return Code::NotArchive;
    if (got < kHeaderSize - kProbeSize)
        return Code::Damaged;
    return parseHeader(header, kdf);
}

void headerCheck(const unsigned char *header, const KeyCache::Lease &keys, unsigned char *check)
{
    // Covers bytes 0 to 67, from the magic through the nonce, and stops where the check itself is
    // stored. It needs no byte of the text, so a password can be judged from the header alone.
    crypto_generichash(check, kCheckSize, header, kCheckOffset, keys.HeaderKey(), KeyCache::kKeySize);
}

// The rest of the device into a buffer of its own: the text with its tag. Ok, NoMemory, ReadError or
// Damaged.
Code readBody(QIODevice &device, QByteArray *body)
{
    constexpr qint64 kMaxBody = qint64(kMaxTextLength) + kTagSize;
    if (!device.isSequential()) {
        const qint64 size = device.size() - device.pos();
        if (const Code code = checkBodySize(size); code != Code::Ok)
            return code;
        try {
            *body = QByteArray(size, Qt::Uninitialized);
        } catch (const std::bad_alloc &) {
            return Code::NoMemory;
        }
        const qint64 got = ReadUpTo(device, body->data(), size);
        if (got < 0)
            return Code::ReadError;
        return got == size ? Code::Ok : Code::Damaged;
    }
    // A stream tells its length only at its end.
    constexpr qint64 kChunkSize = 64 * 1024;
    try {
        for (;;) {
            const qsizetype had = body->size();
            body->resize(had + kChunkSize);
            const qint64 got = ReadUpTo(device, body->data() + had, kChunkSize);
            if (got < 0)
                return Code::ReadError;
            body->resize(had + got);
            if (got < kChunkSize)
                break;
            if (body->size() > kMaxBody)
                return Code::Damaged;
        }
    } catch (const std::bad_alloc &) {
        return Code::NoMemory;
    }
    return checkBodySize(body->size());
}

} // namespace

bool IsV3(const char *probe)
{
    // The version byte is left out of the comparison: an archive with this magic and another
    // version still comes here, and readHeader then answers NotArchive.
    return std::memcmp(probe, kMagic, sizeof(kMagic)) == 0;
}

ReadResult ReadV3(QIODevice &device, const char *probe, const ArchiveKey &key)
{
    ReadResult result;
    unsigned char header[kHeaderSize];
    KdfParams kdf;
    result.code = readHeader(device, probe, header, &kdf);
    if (result.code == Code::ReadError)
        result.errorText = device.errorString();
    if (result.code != Code::Ok)
        return result;
    if (!device.isSequential()) {
        // A body that cannot hold a tag, or a text longer than an archive holds, is refused
        // before the key derivation runs.
        if ((result.code = checkBodySize(device.size() - device.pos())) != Code::Ok)
            return result;
    }

    const KeyCache::Lease keys = KeyCache::Instance().Get(key, header + kSaltOffset,
                                                          kdf.opsLimit, kdf.memoryKiB);
    if (!keys) {
        result.code = Code::NoMemory;
        return result;
    }
    result.formatVersion = FormatVersion::V3;
    unsigned char check[kCheckSize];
    headerCheck(header, keys, check);
    if (sodium_memcmp(check, header + kCheckOffset, kCheckSize) != 0) {
        result.code = Code::WrongPassword;
        return result;
    }

    // The right password: from here on any failure is damage.
    QByteArray body;
    result.code = readBody(device, &body);
    if (result.code == Code::ReadError)
        result.errorText = device.errorString();
    if (result.code != Code::Ok)
        return result;
    auto *bytes = reinterpret_cast<unsigned char *>(body.data());
    unsigned long long textLength = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(bytes, &textLength, nullptr, bytes, size_t(body.size()), header,
                                                   kHeaderSize, header + kNonceOffset, keys.TextKey())
        != 0) {
        result.code = Code::Damaged;
        return result;
    }
    // The tag's place becomes the zero bytes after the text; shrinking keeps the allocation.
    sodium_memzero(bytes + textLength, kTagSize);
    body.resize(qsizetype(textLength));
    result.text = std::move(body);
    result.code = Code::Ok;
    return result;
}

Code CheckV3(QIODevice &device, const char *probe)
{
    unsigned char header[kHeaderSize];
    KdfParams kdf;
    if (const Code code = readHeader(device, probe, header, &kdf); code != Code::Ok)
        return code;
    return device.isSequential() ? Code::Ok : checkBodySize(device.size() - device.pos());
}

Code CheckV3(const QByteArray &start, qint64 fileSize)
{
    if (start.size() < kHeaderSize) {
        if (start.size() > kVersionOffset && static_cast<unsigned char>(start.at(kVersionOffset)) != kVersion)
            return Code::NotArchive;
        return Code::Damaged;
    }
    KdfParams kdf;
    const auto *header = reinterpret_cast<const unsigned char *>(start.constData());
    if (const Code code = parseHeader(header, &kdf); code != Code::Ok)
        return code;
    return checkBodySize(fileSize - kHeaderSize);
}

Code ReadHeaderV3(QIODevice &device, const char *probe, HeaderInfo *info)
{
    unsigned char header[kHeaderSize];
    KdfParams kdf;
    const Code code = readHeader(device, probe, header, &kdf);
    if (code != Code::Ok)
        return code;
    info->formatVersion = FormatVersion::V3;
    info->kdf = kdf;
    info->salt = QByteArray(reinterpret_cast<const char *>(header + kSaltOffset), kSaltSize);
    info->textLength = int(qBound(qint64(0), info->fileSize - kHeaderSize - kTagSize, qint64(kMaxTextLength)));
    return Code::Ok;
}

namespace {

// A version-3 header found in a folder: a candidate source of the salt of a save.
struct Candidate
{
    unsigned char header[kHeaderSize];
    KdfParams kdf;
    bool SharesKeysWith(const Candidate &other) const
    {
        return kdf == other.kdf && std::memcmp(header + kSaltOffset, other.header + kSaltOffset, kSaltSize) == 0;
    }
};

// The version-3 header of the file at `path` when it has one that a reader takes. Only a
// regular file is opened: a FIFO is never waited on.
bool readCandidate(const QString &path, Candidate *candidate)
{
    QFile file;
    QString reason;
    bool notRegular = false;
    if (!FileReplace::OpenRegularFile(file, path, QIODevice::ReadOnly | QIODevice::Unbuffered, &reason, &notRegular))
        return false;
    char probe[kProbeSize] = {};
    if (ReadUpTo(file, probe, kProbeSize) != kProbeSize || !IsV3(probe))
        return false;
    return readHeader(file, probe, candidate->header, &candidate->kdf) == Code::Ok;
}

bool headerPasses(const Candidate &candidate, const KeyCache::Lease &keys)
{
    unsigned char check[kCheckSize];
    headerCheck(candidate.header, keys, check);
    return sodium_memcmp(check, candidate.header + kCheckOffset, kCheckSize) == 0;
}

KdfSalt saltOf(const Candidate &candidate)
{
    return KdfSalt{QByteArray(reinterpret_cast<const char *>(candidate.header + kSaltOffset), kSaltSize),
                   candidate.kdf};
}

} // namespace

KdfSalt ChooseSalt(const QString &folder, const ArchiveKey &key, const QString &target, int freshDerivations)
{
    KdfSalt fresh;
    if (!SodiumReady())
        return fresh; // the save reports that the library cannot start
    KeyCache &cache = KeyCache::Instance();

    // The archive being saved first, then the folder's others. Those whose keys for this
    // password are at hand are asked at once; the others wait, one group per salt and costs.
    QStringList paths;
    if (!target.isEmpty())
        paths << target;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.kvn")}, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        if (target.isEmpty() || QFileInfo(path) != QFileInfo(target))
            paths << path;
    }
    std::vector<std::vector<Candidate>> waiting;
    bool targetWaits = false;
    for (qsizetype n = 0; n < paths.size(); ++n) {
        Candidate candidate;
        if (!readCandidate(paths.at(n), &candidate) || !CostsWorthKeeping(candidate.kdf))
            continue;
        const bool isTarget = n == 0 && !target.isEmpty();
        if (const KeyCache::Lease keys =
                cache.Find(key, candidate.header + kSaltOffset, candidate.kdf.opsLimit, candidate.kdf.memoryKiB)) {
            if (headerPasses(candidate, keys))
                return saltOf(candidate);
            continue;
        }
        auto group = std::find_if(waiting.begin(), waiting.end(), [&candidate](const std::vector<Candidate> &members) {
            return members.front().SharesKeysWith(candidate);
        });
        if (group == waiting.end())
            waiting.push_back({candidate});
        else
            group->push_back(candidate);
        targetWaits = targetWaits || isTarget;
    }

    // Then a few of the others, the archive being saved first, then the groups of the most
    // archives: each costs one derivation, which the save reuses when it passes.
    std::stable_sort(waiting.begin() + (targetWaits ? 1 : 0), waiting.end(),
                     [](const std::vector<Candidate> &a, const std::vector<Candidate> &b) { return a.size() > b.size(); });
    for (int n = 0; n < int(waiting.size()) && n < freshDerivations; ++n) {
        const std::vector<Candidate> &members = waiting[size_t(n)];
        const Candidate &first = members.front();
        const KeyCache::Lease keys =
            cache.Get(key, first.header + kSaltOffset, first.kdf.opsLimit, first.kdf.memoryKiB);
        if (!keys)
            break; // no memory for a derivation: a new salt, which the save then reports
        for (const Candidate &member : members) {
            if (headerPasses(member, keys))
                return saltOf(member);
        }
    }

    fresh.salt = QByteArray(kSaltSize, Qt::Uninitialized);
    randombytes_buf(fresh.salt.data(), kSaltSize);
    fresh.kdf = CurrentKdfParams();
    return fresh;
}

Code BuildV3(const ArchiveKey &key, const QByteArray &text, const KdfSalt &salt, QByteArray *image,
            QString *reason)
{
    if (text.size() > kMaxTextLength) {
        *reason = QStringLiteral("The text is too long for an archive (at most 99999999 bytes).");
        return Code::WriteFailed;
    }
    if (!SodiumReady()) {
        *reason = QStringLiteral("The cryptographic library could not be started.");
        return Code::WriteFailed;
    }
    const KdfParams kdf = isEmpty(salt.kdf) ? CurrentKdfParams() : salt.kdf;
    if (!WithinLimits(kdf)) {
        *reason = QStringLiteral("The key-derivation costs are beyond what a reader accepts.");
        return Code::WriteFailed;
    }
    unsigned char header[kHeaderSize] = {};
    std::memcpy(header, kMagic, sizeof(kMagic));
    header[kVersionOffset] = kVersion;
    header[kKdfOffset] = kKdfArgon2id13;
    header[kCipherOffset] = kCipherXChaCha20Poly1305;
    putLittleEndian(header + kOpsOffset, kdf.opsLimit);
    putLittleEndian(header + kMemoryOffset, kdf.memoryKiB);
    if (salt.salt.size() == kSaltSize)
        std::memcpy(header + kSaltOffset, salt.salt.constData(), kSaltSize);
    else
        randombytes_buf(header + kSaltOffset, kSaltSize);
    // A new nonce for every save: it alone keeps archives under one key apart.
    randombytes_buf(header + kNonceOffset, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);

    const KeyCache::Lease keys =
        KeyCache::Instance().Get(key, header + kSaltOffset, kdf.opsLimit, kdf.memoryKiB);
    if (!keys) {
        *reason = OutOfMemory();
        return Code::WriteFailed;
    }
    headerCheck(header, keys, header + kCheckOffset);

    // The one buffer a save allocates: the text is enciphered straight into it.
    try {
        *image = QByteArray(kHeaderSize + text.size() + kTagSize, Qt::Uninitialized);
    } catch (const std::bad_alloc &) {
        *reason = OutOfMemory();
        return Code::WriteFailed;
    }
    auto *out = reinterpret_cast<unsigned char *>(image->data());
    std::memcpy(out, header, kHeaderSize);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out + kHeaderSize, &written,
                                               reinterpret_cast<const unsigned char *>(text.constData()),
                                               size_t(text.size()), header, kHeaderSize, nullptr,
                                               header + kNonceOffset, keys.TextKey());
    if (written != static_cast<unsigned long long>(text.size()) + kTagSize) {
        *reason = QStringLiteral("The text could not be enciphered.");
        return Code::WriteFailed;
    }
    return Code::Ok;
}

} // namespace ArchiveFile::Versions

namespace ArchiveFile {

using Versions::isEmpty;

bool CostsWorthKeeping(const KdfParams &params)
{
    const KdfParams fixed = Versions::fixedParams();
    const KdfParams floor = isEmpty(fixed) ? KdfParams{kMinCalibratedPasses, kCalibratedMemoryKiB} : fixed;
    return params.opsLimit >= floor.opsLimit && params.memoryKiB >= floor.memoryKiB;
}

bool WithinLimits(const KdfParams &params)
{
    const KdfLimits &limits = Versions::currentLimits();
    // The memory cost is in KiB but libsodium's minimum is in bytes, hence the factor 1024; in 32
    // bits that product would wrap from 4194304 KiB on. The last condition bounds passes times
    // memory, which governs the running time: 3 passes over 262144 KiB count as 786432.
    return params.opsLimit >= crypto_pwhash_argon2id_OPSLIMIT_MIN && params.opsLimit <= limits.maxOps
        && quint64(params.memoryKiB) * 1024 >= crypto_pwhash_argon2id_MEMLIMIT_MIN
        && params.memoryKiB <= limits.maxMemoryKiB
        && quint64(params.opsLimit) * params.memoryKiB <= limits.maxWork;
}

void ClearKeyCache()
{
    KeyCache::Instance().Clear();
}

int KeyDerivationCount()
{
    return KeyCache::Instance().Derivations();
}

void SetKdfParamsForTesting(const KdfParams &params)
{
    Versions::fixedParams() = params;
}

void SetKdfLimitsForTesting(const KdfLimits &limits)
{
    // Applies to reading and writing alike, since both go through WithinLimits.
    Versions::currentLimits() = limits;
}

KdfParams CurrentKdfParams()
{
    const KdfParams fixed = Versions::fixedParams();
    return isEmpty(fixed) ? CalibratedKdf().params : fixed;
}

bool SetNewArchiveKdf(const KdfParams &params)
{
    if (!isEmpty(params) && !WithinLimits(params))
        return false;
    Versions::fixedParams() = params;
    return true;
}

bool UseKdfSetting(const QString &text)
{
    if (text.trimmed().isEmpty())
        return true;
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return false;
    bool passesOk = false;
    bool memoryOk = false;
    const KdfParams params{parts.at(0).trimmed().toUInt(&passesOk), parts.at(1).trimmed().toUInt(&memoryOk)};
    return passesOk && memoryOk && !isEmpty(params) && SetNewArchiveKdf(params);
}

double TimeOneDerivation(const KdfParams &params)
{
    if (!SodiumReady() || params.opsLimit == 0)
        return -1;
    // Neither the password nor the salt is anyone's: only the time is kept.
    static constexpr char kThrowaway[] = "a password for timing only";
    unsigned char salt[kSaltSize];
    randombytes_buf(salt, sizeof(salt));
    unsigned char out[KeyCache::kKeySize];
    QElapsedTimer timer;
    timer.start();
    const int derived = crypto_pwhash(out, sizeof(out), kThrowaway, sizeof(kThrowaway) - 1, salt, params.opsLimit,
                                      size_t(params.memoryKiB) * 1024, crypto_pwhash_ALG_ARGON2ID13);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    sodium_memzero(out, sizeof(out));
    return derived == 0 ? seconds : -1;
}

KdfCalibration CalibrationFromTimes(double onePassSeconds, double twoPassSeconds)
{
    const KdfLimits limits; // what every reader of the program accepts
    const quint32 maxPasses =
        quint32(std::min<quint64>(limits.maxOps, limits.maxWork / kCalibratedMemoryKiB));
    KdfCalibration calibration;
    calibration.params = {kMinCalibratedPasses, kCalibratedMemoryKiB};
    if (!(onePassSeconds > 0) || !(twoPassSeconds > 0) || !std::isfinite(onePassSeconds)
        || !std::isfinite(twoPassSeconds))
        return calibration; // not measured: the least, and no time to tell
    // A second pass timed as costing nothing or less is noise: then the two passes are
    // taken to share the second time alone.
    double perPass = twoPassSeconds - onePassSeconds;
    if (!(perPass > 0))
        perPass = twoPassSeconds / 2;
    const double fixed = std::max(0.0, onePassSeconds - perPass);
    const double passes = std::round((kCalibrationTargetSeconds - fixed) / perPass);
    calibration.params.opsLimit =
        quint32(std::clamp(passes, double(kMinCalibratedPasses), double(std::max(maxPasses, kMinCalibratedPasses))));
    calibration.secondsPerDerivation = fixed + perPass * calibration.params.opsLimit;
    return calibration;
}

KdfCalibration CalibratedKdf()
{
    // Once per process, when first needed; the fixed costs are timed once per value.
    static bool calibrated = false;
    static KdfCalibration calibration;
    static KdfCalibration fixedTimed;
    const KdfParams fixed = Versions::fixedParams();
    if (!isEmpty(fixed)) {
        if (!(fixedTimed.params == fixed))
            fixedTimed = KdfCalibration{fixed, std::max(0.0, TimeOneDerivation(fixed))};
        return fixedTimed;
    }
    if (!calibrated) {
        const double one = TimeOneDerivation({1, kCalibratedMemoryKiB});
        const double two = one > 0 ? TimeOneDerivation({2, kCalibratedMemoryKiB}) : -1;
        calibration = CalibrationFromTimes(one, two);
        calibrated = true;
    }
    return calibration;
}

} // namespace ArchiveFile

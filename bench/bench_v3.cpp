// Speed of version-3 archives, side by side with what they cannot do faster than:
//   calibration: the costs a new salt gets on this machine (CalibratedKdf) and what they
//             leave a guesser: one crypto_pwhash with them against one with the costs
//             version 3 had first (2 passes over 64 MiB), and the guesses per second and
//             core they allow: ROW v3-guess-calibrated <ms per derivation> <guesses/s per
//             core> <passes> <KiB>;
//   derive:   one key derivation of the reader (Argon2id, the calibrated costs) against
//             libsodium's crypto_pwhash alone;
//   read:     ArchiveFile::Read of a 64 MiB version-3 archive (keys derived already)
//             against reading the file + libsodium's XChaCha20-Poly1305 decryption;
//   write:    ArchiveFile::Write (safe save) in version 3 against libsodium's encryption
//             + writing the bytes + fsync.
// The search over 1,000 version-3 archives that share a salt is measured by bench_search.
// Paired rounds and ROW lines as BenchSupport.h describes them.
// Usage: bench_v3 [FOLDER] (default: a temporary folder). Build in Release for numbers.

#include "BenchSupport.h"
#include "core/store/ArchiveFile.h"
#include "core/store/CRandomRange.h"
#include "core/store/MemoryTuning.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sodium.h>

#include <cstdio>
#include <unistd.h>

namespace {

// Used for the two 64 MiB comparisons; the derivation and the search over many archives set their
// own, smaller number.
constexpr int kRounds = 7;

} // namespace

int main(int argc, char *argv[])
{
    MemoryTuning::Apply(); // the allocator as the program sets it up
    QCoreApplication application(argc, argv);
    if (sodium_init() < 0) {
        std::fprintf(stderr, "libsodium cannot start\n");
        return 1;
    }
    QTemporaryDir temporary(Bench::WorkFolderTemplate(argc, argv));
    if (!temporary.isValid()) {
        std::fprintf(stderr, "no folder to work in\n");
        return 1;
    }
    std::printf("files in %s\n", qPrintable(temporary.path()));
    const QByteArray password = "benchmark password";
    CRandomRange random;
    random.SetRange(127, 255);
    random.Seed();
    // ---- The calibrated costs and what a guess costs with them ----------------------------
    QElapsedTimer calibrating;
    calibrating.start();
    const ArchiveFile::KdfCalibration calibration = ArchiveFile::CalibratedKdf();
    const double calibrationMs = calibrating.nsecsElapsed() / 1e6;
    const ArchiveFile::KdfParams kdf = calibration.params;
    std::printf("calibrated costs: %u passes over %u KiB, %.3f s per derivation as estimated (calibration took %s ms)\n",
                kdf.opsLimit, kdf.memoryKiB, calibration.secondsPerDerivation, Bench::FormatMs(calibrationMs).c_str());
    auto pwhash = [&](const ArchiveFile::KdfParams &costs) {
        unsigned char guess[32];
        unsigned char salt[crypto_pwhash_SALTBYTES];
        randombytes_buf(salt, sizeof(salt));
        if (crypto_pwhash(guess, sizeof(guess), password.constData(), size_t(password.size()), salt, costs.opsLimit,
                          size_t(costs.memoryKiB) * 1024, crypto_pwhash_ALG_ARGON2ID13)
            != 0)
            std::fprintf(stderr, "crypto_pwhash failed\n");
        sodium_memzero(guess, sizeof(guess));
    };
    const ArchiveFile::KdfParams firstCosts{2, 64 * 1024};
    const Bench::Result guess = Bench::Compare({"v3-guess-calibrated", "2x64MiB", 1.0, false, false, kRounds},
                                               [&] { pwhash(kdf); }, [&] { pwhash(firstCosts); });
    std::printf("one guess with the calibrated costs: %s ms, %.3f guesses per second per core (%.1fx the first costs)\n",
                Bench::FormatMs(guess.ours).c_str(), 1000.0 / guess.ours, guess.ratio);
    if (!Bench::Smoke())
        std::printf("ROW v3-guess-calibrated %s %.3f %u %u\n", Bench::FormatMs(guess.ours).c_str(), 1000.0 / guess.ours,
                    kdf.opsLimit, kdf.memoryKiB);
    std::fflush(stdout);

    // ---- One key derivation ------------------------------------------------------------
    const QString small = temporary.filePath(QStringLiteral("small.kvn"));
    if (ArchiveFile::Write(small, password, "notes", random, ArchiveFile::FormatVersion::V3).code != ArchiveFile::Code::Ok) {
        std::fprintf(stderr, "write failed\n");
        return 1;
    }
    const QByteArray salt = ArchiveFile::ReadHeader(small).salt;
    const Bench::Result derive = Bench::Compare(
        {"v3-derive", "crypto_pwhash", 1.1, false, true, Bench::Sized(5, 1)},
        [&] {
            ArchiveFile::ClearKeyCache();
            if (ArchiveFile::Read(small, password).code != ArchiveFile::Code::Ok)
                std::fprintf(stderr, "read failed\n");
        },
        [&] {
            unsigned char key[32];
            if (crypto_pwhash(key, sizeof(key), password.constData(), size_t(password.size()),
                              reinterpret_cast<const unsigned char *>(salt.constData()), kdf.opsLimit,
                              size_t(kdf.memoryKiB) * 1024, crypto_pwhash_ALG_ARGON2ID13)
                != 0)
                std::fprintf(stderr, "crypto_pwhash failed\n");
            sodium_memzero(key, sizeof(key));
        });
    std::printf("one key derivation (%u passes over %u KiB): %s ms\n", kdf.opsLimit, kdf.memoryKiB,
                Bench::FormatMs(derive.ours).c_str());

    // ---- 64 MiB read and write -----------------------------------------------------------
    const qsizetype size = Bench::Sized(64, 1) * 1024 * 1024;
    const QByteArray text = Bench::RandomBytes(size);
    const QString archive = temporary.filePath(QStringLiteral("big.kvn"));
    const QString plain = temporary.filePath(QStringLiteral("big.bin"));
    unsigned char key[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
    unsigned char nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
    randombytes_buf(key, sizeof(key));
    randombytes_buf(nonce, sizeof(nonce));
    const QByteArray header(100, 'h'); // as much additional data as an archive's header

    auto writeOurs = [&] {
        if (ArchiveFile::Write(archive, password, text, random, ArchiveFile::FormatVersion::V3).code != ArchiveFile::Code::Ok)
            std::fprintf(stderr, "write failed\n");
    };
    auto writePlain = [&] {
        QByteArray sealed(text.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, Qt::Uninitialized);
        unsigned long long length = 0;
        crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char *>(sealed.data()), &length,
                                                   reinterpret_cast<const unsigned char *>(text.constData()),
                                                   size_t(text.size()),
                                                   reinterpret_cast<const unsigned char *>(header.constData()),
                                                   size_t(header.size()), nullptr, nonce, key);
        QFile file(plain);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(header) != header.size()
            || file.write(sealed) != sealed.size() || !file.flush() || ::fsync(file.handle()) != 0)
            std::fprintf(stderr, "plain write failed\n");
    };
    Bench::Compare({"v3-write-64mb", "seal+write+fsync", 1.2, false, true, kRounds}, writeOurs, writePlain);

    Bench::Compare(
        {"v3-read-64mb", "readAll+open", 1.1, false, true, kRounds},
        [&] {
            if (ArchiveFile::Read(archive, password).code != ArchiveFile::Code::Ok)
                std::fprintf(stderr, "read failed\n");
        },
        [&] {
            QFile file(plain);
            if (!file.open(QIODevice::ReadOnly))
                return;
            QByteArray bytes = file.readAll();
            auto *sealed = reinterpret_cast<unsigned char *>(bytes.data()) + header.size();
            unsigned long long length = 0;
            if (crypto_aead_xchacha20poly1305_ietf_decrypt(
                    sealed, &length, nullptr, sealed, size_t(bytes.size() - header.size()),
                    reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(header.size()), nonce, key)
                != 0)
                std::fprintf(stderr, "decryption failed\n");
        });
    sodium_memzero(key, sizeof(key));
    QFile::remove(archive);
    QFile::remove(plain);

    return 0;
}

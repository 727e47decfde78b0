// Speed of the archive store, side by side with what it cannot do faster than:
//   cipher:  Rc4Crypt against OpenSSL's RC4 (EVP, legacy provider) on 32 MiB;
//   read:    ArchiveFile::Read of a 64 MiB archive against reading the file + Rc4Crypt;
//   write:   ArchiveFile::Write (safe save) against writing the bytes + Rc4Crypt.
// Paired rounds and ROW lines as BenchSupport.h describes them (rc4-32mb's ratio is
// OpenSSL's time over ours, a speed ratio).
// Usage: bench_store [FOLDER] (default: a temporary folder). Build in Release for numbers.

#include "BenchSupport.h"
#include "core/store/ArchiveFile.h"
#include "core/store/CRandomRange.h"
#include "core/store/MemoryTuning.h"
#include "core/store/Rc4Crypt.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <unistd.h>

namespace {

// Runs three timed comparisons in turn: the cipher on memory buffers, then archive writes, then
// archive reads. The order matters, because the read part opens the archive that the last write
// left in the temporary folder. Each comparison hands two callables to Bench::Compare, whose times
// in milliseconds are turned into seconds and printed as throughput by line(). A missing cipher,
// differing cipher output or an unusable folder ends the run with exit code 1, while a failed read
// or write in a round is reported on stderr and the run goes on.
constexpr int kRounds = 9;

// Both times are in seconds for the same mib. With 64 MiB, 0.5 s for ours and 0.4 s for the
// reference, it prints 128.0 and 160.0 MiB/s and a ratio of 0.80x, so below 1 means ours is
// slower.
void line(const char *what, double mib, double ours, double reference, const char *referenceName)
{
    std::printf("%-8s %6.0f MiB  ours %8.1f MiB/s  %-28s %8.1f MiB/s  ratio %.2fx\n", what, mib, mib / ours,
                referenceName, mib / reference, reference / ours);
}

} // namespace

int main(int argc, char *argv[])
{
    MemoryTuning::Apply(); // the allocator as the program sets it up
    QCoreApplication application(argc, argv);
    const QByteArray key = "benchmark-key-16";

    // ---- Cipher -------------------------------------------------------------------------
    {
        OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        // Once a provider is loaded by name, OpenSSL no longer loads the default one by itself, so
        // it is loaded here too.
        OSSL_PROVIDER *standard = OSSL_PROVIDER_load(nullptr, "default");
        EVP_CIPHER *rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
        if (!legacy || !rc4) {
            std::fprintf(stderr, "OpenSSL RC4 (legacy provider) not available\n");
            return 1;
        }
        const qsizetype size = Bench::Sized(32, 1) * 1024 * 1024;
        QByteArray data = Bench::RandomBytes(size);
        // Left unfilled, since opensslRc4 overwrites the whole buffer before it is compared.
        QByteArray out(size, Qt::Uninitialized);
        EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
        // OpenSSL's RC4 over data into out, keyed afresh as Rc4Crypt is.
        auto opensslRc4 = [&] {
            // Drops the key and the stream position of the last round; without this a round would
            // not start from a fresh context.
            EVP_CIPHER_CTX_reset(context);
            EVP_EncryptInit_ex(context, rc4, nullptr, nullptr, nullptr);
            // The length has to be set between the two init calls: the first selects the cipher,
            // the second reads as many key bytes as the length says.
            EVP_CIPHER_CTX_set_key_length(context, int(key.size()));
            EVP_EncryptInit_ex(context, nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()), nullptr);
            int written = 0;
            // RC4 is a stream cipher, so the output is as long as the input and no final call is
            // needed. The length parameter is an int, which 32 MiB (33,554,432 bytes) fits.
            EVP_EncryptUpdate(context, reinterpret_cast<unsigned char *>(out.data()), &written,
                              reinterpret_cast<const unsigned char *>(data.constData()), int(size));
        };
        std::printf("(ratio = reference time / our time; above 1 means we are faster)\n");
        const Bench::Result times = Bench::Compare(
            {"rc4-32mb", "OpenSSL RC4", 1.3, true, true, kRounds},
            [&] {
                // Works in place, so data changes with every call; RC4 does the same work whatever
                // the bytes are.
                Rc4Crypt(reinterpret_cast<unsigned char *>(data.data()), size_t(size),
                         reinterpret_cast<const unsigned char *>(key.constData()), int(key.size()));
            },
            opensslRc4);
        // Milliseconds to seconds: 50 ms becomes 0.05, which line() shows as 640 MiB/s for 32 MiB.
        const double ours = times.ours / 1000;
        const double openssl = times.reference / 1000;
        // Same key stream: both must give the same bytes.
        QByteArray check = data;
        // The non-const data() detaches check from data, which stays unchanged as the input of the
        // OpenSSL run below.
        Rc4Crypt(reinterpret_cast<unsigned char *>(check.data()), size_t(size),
                 reinterpret_cast<const unsigned char *>(key.constData()), int(key.size()));
        // Run again because the in-place rounds may have changed data since out was last filled.
        opensslRc4();
        if (out != check) {
            std::fprintf(stderr, "Rc4Crypt and OpenSSL disagree\n");
            return 1;
        }
        line("rc4", double(size) / (1024 * 1024), ours, openssl, "OpenSSL EVP RC4");
        EVP_CIPHER_CTX_free(context);
        // The fetched cipher comes from a provider, so it is released before the providers are
        // unloaded.
        EVP_CIPHER_free(rc4);
        OSSL_PROVIDER_unload(legacy);
        OSSL_PROVIDER_unload(standard);
    }

    // ---- Archive read and write -----------------------------------------------------------
    QTemporaryDir temporary(Bench::WorkFolderTemplate(argc, argv));
    if (!temporary.isValid()) {
        std::fprintf(stderr, "no folder to work in\n");
        return 1;
    }
    std::printf("files in %s\n", qPrintable(temporary.path()));
    const qsizetype size = Bench::Sized(64, 1) * 1024 * 1024;
    const double mib = double(size) / (1024 * 1024);
    const QByteArray text = Bench::RandomBytes(size);
    CRandomRange random;
    random.SetRange(127, 255);
    random.Seed();
    const QString archive = temporary.filePath(QStringLiteral("big.kvn"));
    const QString plain = temporary.filePath(QStringLiteral("big.bin"));

    auto writePlain = [&](bool sync) {
        // A deep copy, because the cipher works in place and text must stay the same for every
        // round. Its cost counts towards the reference time.
        QByteArray copy(text.constData(), text.size());
        Rc4Crypt(reinterpret_cast<unsigned char *>(copy.data()), size_t(size),
                 reinterpret_cast<const unsigned char *>(key.constData()), int(key.size()));
        QFile file(plain);
        // The order is needed: flush() hands QFile's buffer to the system, and fsync can only
        // force to disk what the system already has.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(copy) != copy.size()
            || !file.flush() || (sync && ::fsync(file.handle()) != 0))
            std::fprintf(stderr, "plain write failed\n");
    };
    auto writeOurs = [&] {
        if (ArchiveFile::Write(archive, key, text, random).code != ArchiveFile::Code::Ok)
            std::fprintf(stderr, "write failed\n");
    };
    const Bench::Result writes = Bench::Compare({"store-write-64mb", "write+fsync+RC4", 1.2, false, true, kRounds},
                                                writeOurs, [&] { writePlain(true); });
    const double write = writes.ours / 1000;
    const double writeSynced = writes.reference / 1000;
    // Only the reference time is kept from this comparison; the last printed row sets it against
    // our time from the synced comparison above.
    const double writeUnsynced = Bench::Compare({"store-write-nosync", "write+RC4", 1.2, false, false, kRounds},
                                                writeOurs, [&] { writePlain(false); })
                                     .reference /
                                 1000;

    const Bench::Result reads = Bench::Compare(
        {"store-read-64mb", "readAll+RC4", 1.1, false, true, kRounds},
        [&] {
            if (ArchiveFile::Read(archive, key).code != ArchiveFile::Code::Ok)
                std::fprintf(stderr, "read failed\n");
        },
        [&] {
            // Reads the same archive file as our side, so both load equally many bytes; the
            // decrypted result is dropped, as only the time counts.
            QFile file(archive);
            if (!file.open(QIODevice::ReadOnly))
                return;
            QByteArray bytes = file.readAll();
            Rc4Crypt(reinterpret_cast<unsigned char *>(bytes.data()), size_t(bytes.size()),
                     reinterpret_cast<const unsigned char *>(key.constData()), int(key.size()));
        });
    const double read = reads.ours / 1000;
    const double readPlain = reads.reference / 1000;

    line("read", mib, read, readPlain, "readAll + Rc4Crypt");
    line("write", mib, write, writeSynced, "write + fsync + Rc4Crypt");
    line("write", mib, write, writeUnsynced, "write (no fsync) + Rc4Crypt");
    return 0;
}

/*
 * Checks the archive store end to end: the cipher and field scrambling, reading and writing of the
 * three formats, failed and killed saves, file stamps, key derivation and password strength. A
 * test function runs once per row of its _data twin, inside a new temporary folder made by init
 * and dropped by cleanup. Hand-made archives from Layout and plantHeader give the reader bytes the
 * writer does not produce, while FailingDevice and the save hook make input, output and save steps
 * fail. Conditions that bind a whole process, such as a kill or a held lock, run in the separate
 * store_helper program.
 */
#include "CoreTestSupport.h"
#include "core/store/ArchiveFile.h"
#include "core/store/ArchiveHistory.h"
#include "core/store/CRandomRange.h"
#include "core/store/FileStamp.h"
#include "core/store/FormatConstants.h"
#include "core/store/PasswordStrength.h"
#include "core/store/Rc4Crypt.h"
#include "core/store/Scramble.h"
#include "core/store/SecureWipe.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// One pass over 8 KiB. The limit rows further down refuse 0 passes and 4 KiB, so this sits at the
// low end of what a version-3 header may ask for, and a derivation takes next to no time. Tests
// that compare a header's costs with kFastKdf rely on init having set it.
constexpr ArchiveFile::KdfParams kFastKdf{1, 8};

// The test vector of docs/archive-format-v3.md: password "correct horse", salt 00..0f,
// nonce 40..57, 2 passes over 64 MiB, text "Bank\r\nIBAN 1234\r\n".
const char kVectorHex[] =
    "544553534156454c4452494d4f4f5203010100000200000000000100000102030405060708090a0b0c0d0e0f"
    "404142434445464748494a4b4c4d4e4f5051525354555657cb1d32e113478d33d2896e1c328831f6703bfd58"
    "490a7eb6eb9d87a769c6e6a5eca6387add427bd72d31f334be733253c630c80618dc8e392d51045b303a133c5f";

QByteArray unhex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// Enciphers and deciphers alike, since RC4 combines the data with the same key stream both ways.
// The data comes in by value and data() detaches it, so the caller's array keeps its bytes. An
// empty key reaches the cipher as length 0, which stands for the default key.
QByteArray rc4(QByteArray data, const QByteArray &key)
{
    Rc4Crypt(reinterpret_cast<unsigned char *>(data.data()), size_t(data.size()),
             reinterpret_cast<const unsigned char *>(key.constData()), int(key.size()));
    return data;
}

// RC4 written the plain textbook way, to check the cipher's unrolled loop on every length.
QByteArray textbookRc4(QByteArray data, const QByteArray &key)
{
    // The state starts as the values 0 to 255 in order and the key then shuffles it. Unlike the
    // cipher under test, this version has no default key to fall back on.
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    int j = 0;
    for (int i = 0; i < 256; ++i) {
        // The key repeats when it is shorter than 256 bytes, and the remainder by its size needs a
        // key of at least one byte; the caller builds one such as "7key". The cast keeps a byte
        // above 127 from being taken as negative, which could send j below zero and outside the
        // table.
        j = (j + s[i] + static_cast<unsigned char>(key.at(i % key.size()))) % 256;
        std::swap(s[i], s[j]);
    }
    // Both indexes go back to zero after the key schedule. Carrying over the j left by the shuffle
    // would give another key stream.
    int i = 0;
    j = 0;
    for (char &c : data) {
        i = (i + 1) % 256;
        j = (j + s[i]) % 256;
        std::swap(s[i], s[j]);
        // The swap comes before this lookup, so the sum is taken from the two values in their new
        // places. Taken before the swap, the sum would be the same but the table entry it picks
        // could differ.
        c = char(static_cast<unsigned char>(c) ^ s[(s[i] + s[j]) % 256]);
    }
    return data;
}

// Writes a number the way a header stores it: as padded decimal digits, then scrambled. With
// "%08d" and 20 the digits are "00000020" before scrambling. The buffer has room for 15 characters
// and the closing zero, enough for the eight-digit and three-digit fields made here.
QByteArray field(const char *format, int value)
{
    char digits[16];
    std::snprintf(digits, sizeof(digits), format, value);
    return ScrambleBytes(digits);
}

// An archive laid out by hand, so the reader can be given fields the writer never makes.
struct Layout
{
    // Twenty bytes: the name in bytes 0 to 14, the version character at 15, then CR, LF and two
    // zero bytes. Rows change byte 15 to turn the layout into version 1, and byte 14 to make the
    // name foreign. The zero bytes are added as an array of their own because a plain literal
    // would end at the first one.
    QByteArray magic = QByteArray("Tessaveldrimoor2\r\n", 18) + QByteArray(2, '\0');
    QByteArray lengthField; // scrambled; empty means "%08d" of the text length
    QByteArray fillerField; // scrambled; empty means "%03d" of fillerLength
    // With 130 bytes of filler the text begins at 31 + 130 = 161, its 20 bytes end at 181, the
    // 6-byte marker ends at 187 and the tail runs to 327. The rows work out their cuts from this
    // field, so another value moves them along.
    int fillerLength = 130;
    QByteArray text = "Line one\r\nLine two\r\n";
    QByteArray password = "secret";
    bool marker = true;
    int tailLength = 140;

    // Joins the fields in file order: magic, text length, filler length, filler, text, marker,
    // tail. A length field set by hand replaces only the number in the header; the filler and text
    // written are still those of the other members. That is how a row makes a header disagree with
    // the bytes behind it.
    QByteArray bytes() const
    {
        QByteArray out = magic;
        out += lengthField.isEmpty() ? field("%08d", int(text.size())) : lengthField;
        out += fillerField.isEmpty() ? field("%03d", fillerLength) : fillerField;
        // A value from the range 127 to 255 that written archives use for filler, as
        // writtenFileShape checks. The reader is expected to skip these bytes by count and not by
        // content.
        out += QByteArray(fillerLength, char(0xC8));
        out += rc4(text, password);
        if (marker)
            out += rc4(QByteArray(reinterpret_cast<const char *>(FormatConstants::kCheckMarker), 6), password);
        // The tail follows the marker as plain bytes with no length recorded in the header, so its
        // end is the end of the file.
        out += QByteArray(tailLength, char(0x9A));
        return out;
    }
};

// The filler length takes three bytes at offset 28, behind the 20-byte magic and the 8-byte text
// length. Scrambling is its own inverse, so the same call gives the digits back. A field that is
// not a number becomes 0.
int fillerLengthOf(const QByteArray &archive)
{
    return ScrambleBytes(archive.mid(28, 3)).toInt();
}

// A device over a byte array that fails after `limit` bytes, as a disk does: reading stops
// with an input/output error; writing takes what still fits (without an error, as a
// filling disk does), and the next write reports the disk full.
class FailingDevice : public QIODevice
{
public:
    // For a read test the content is the whole file and the limit the place where it breaks. For a
    // write test the content stays empty and the limit is the room on the device.
    FailingDevice(const QByteArray &content, qint64 limit) : m_content(content), m_limit(limit) {}
    QByteArray written() const { return m_written; }

    // Gives the full size and not the limit. A reader that compares the header's lengths with the
    // size therefore finds them in order, and the failure comes from the read itself, as it does
    // with a bad sector in a complete file.
    qint64 size() const override { return m_content.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // What may still be read before the content ends or the limit is reached. With 327 bytes
        // and a limit of 166, a read that crosses 166 gets the bytes up to it, and the next one
        // finds nothing left and fails.
        const qint64 left = qMin<qint64>(m_content.size(), m_limit) - m_readPosition;
        // At the limit but short of the content's end it is an error; at the true end it is an
        // ordinary end of data, and the code goes on to return 0. A limit of 0 makes the very
        // first read fail.
        if (left <= 0 && m_readPosition < m_content.size()) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        const qint64 count = qMax<qint64>(0, qMin(left, maxSize));
        std::memcpy(data, m_content.constData() + m_readPosition, size_t(count));
        m_readPosition += count;
        return count;
    }
    qint64 writeData(const char *data, qint64 maxSize) override
    {
        // A block that is too large is taken in part and reported as such without an error. With a
        // limit of 10 and a block of 20 the first call returns 10, and the call for the other 10
        // returns -1. A writer that ignored the short count would lose bytes unnoticed.
        const qint64 room = m_limit - m_written.size();
        if (room <= 0) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        const qint64 count = qMin(room, maxSize);
        m_written.append(data, count);
        return count;
    }

private:
    QByteArray m_content;
    qint64 m_limit;
    // Moves only when readData hands out bytes and does not follow a seek, so the device serves a
    // reader that goes through the file from front to back.
    qint64 m_readPosition = 0;
    QByteArray m_written;
};

#if defined(Q_OS_LINUX)
// The process's address space now, in bytes.
[[maybe_unused]] qint64 addressSpaceInUse() // unused under AddressSanitizer
{
    // The kernel makes this text on demand and gives its size as 0, so it is read to the end and
    // not by size. The figure stands on a line such as "VmSize:   12345 kB", from which the first
    // word after the label, 12345, times 1024 gives 12641280 bytes. Without the file or the line
    // the result is -1, which the caller must refuse.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}
#endif

} // namespace

// The test framework calls the private slots in the order declared here, with init before and
// cleanup after each data row. A slot ending in _data only fills the table for the slot of the
// same name. Rows share the process, so settings and caches of the store outlive a row unless
// init, cleanup or the test puts them back.
class TestStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rc4PublishedVectors_data();
    void rc4PublishedVectors();
    void rc4MatchesTextbookOnEveryLength();
    void secureWipeZeroesOnlyItsOwnCopy();
    void rc4KeyRules();
    void defaultKeyFromHex_data();
    void defaultKeyFromHex();

    void scramble();
    void randomRange();

    void readFormat_data();
    void readFormat();
    void writtenFileShape();
    void writeRoundTrips_data();
    void writeRoundTrips();
    void writeTooLongText();

    void failedSaveKeepsOldArchive_data();
    void failedSaveKeepsOldArchive();
    void saveCannotGrowPastFileLimit();
    void savePermissions();
    void saveThroughSymbolicLink();

    void readerSurvivesDamagedFiles();

    void deviceRoundTrip();
    void readFromFailingDevice_data();
    void readFromFailingDevice();
    void writeToFailingDevice_data();
    void writeToFailingDevice();
    void saveThroughChainOfLinks_data();
    void saveThroughChainOfLinks();
    void outOfMemoryGivesResultCodes();
    void scratchFileHasNoNameUntilReplaced_data();
    void scratchFileHasNoNameUntilReplaced();
    void killedSaveLeavesNothingBehind_data();
    void killedSaveLeavesNothingBehind();
    void leftoverScratchFilesAreRemoved_data();
    void leftoverScratchFilesAreRemoved();
    void processHardening();
    void fileStampTellsChangesFromLookAlikes_data();
    void fileStampTellsChangesFromLookAlikes();
    void fileStampOfWriteIsThatOfTheFile_data();
    void fileStampOfWriteIsThatOfTheFile();

    void archiveKeyKeepsItsOwnBytes_data();
    void archiveKeyKeepsItsOwnBytes();
    void headerNamesTheOldLayout_data();
    void headerNamesTheOldLayout();

    void v3RoundTripsAndConversions_data();
    void v3RoundTripsAndConversions();
    void v3FileLayout();
    void v3TestVector();
    void v3WrongPasswordAgainstDamage();
    void v3ParameterLimits_data();
    void v3ParameterLimits();
    void v3OneDerivationPerSalt();
    void v3SaltOnlyFromAnArchiveThatOpens_data();
    void v3SaltOnlyFromAnArchiveThatOpens();
    void v3SaltCandidatesAreBounded();
    void v3WeakerCostsAreNotReused();
    void v3CalibrationFromTimes_data();
    void v3CalibrationFromTimes();
    void v3KdfSetting_data();
    void v3KdfSetting();
    void v3RealDefaults();
    void v3IndependentReader();

    void passwordStrengthAtARate_data();
    void passwordStrengthAtARate();
    void timeToGuessInWords_data();
    void timeToGuessInWords();
    void guessRatesOfTheVersions();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Lists files only, hidden ones included so that a scratch file starting with a dot shows up.
    // Folders are left out: the history folder that a replacing save makes beside the archive does
    // not appear here, and tests may expect the archive alone. The System flag brings in links
    // whose target is gone.
    QStringList folderEntries() const
    {
        return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // Held by pointer so that init can give each row a folder of its own; the old one is deleted
    // from disk with its object.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CoreHooksGuard> m_hooks;
    // Handed to the saves, which draw filler from it. Its range is set again in init because a row
    // may follow one that used it.
    CRandomRange m_random;
};

void TestStore::init()
{
    // Made before the first setting of the row is changed and dropped again in cleanup, so that
    // its lifetime covers the whole row.
    m_hooks = std::make_unique<CoreHooksGuard>();
    // Version-3 archives of these tests take the cheapest key derivation: the header
    // records it, so the files are valid all the same (v3RealDefaults uses the real one).
    ArchiveFile::SetKdfParamsForTesting(kFastKdf);
    m_dir = std::make_unique<QTemporaryDir>();
    // A failed check in init keeps the framework from running the test function, so no test works
    // with an empty folder path and writes elsewhere.
    QVERIFY(m_dir->isValid());
    // The same 127 to 255 that writtenFileShape expects of filler lengths and filler bytes.
    m_random.SetRange(127, 255);
    // Sets the C library's random sequence to the same start for each row, so whatever draws from
    // std::rand gives the same values whichever rows ran before.
    std::srand(1234);
}

void TestStore::cleanup()
{
    // The hooks go before the folder. Some of them hold references to local variables of the test
    // function that has just returned, so no save may run between that return and this line.
    m_hooks.reset();
    m_dir.reset();
}

void TestStore::rc4PublishedVectors_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    // Pairs of key, plain text and cipher text that are widely used to check RC4. They tie the
    // cipher to the common algorithm and not merely to itself, which a round trip alone could not
    // do.
    QTest::newRow("Key/Plaintext") << unhex("4b6579") << unhex("506c61696e74657874") << unhex("bbf316e8d940af0ad3");
    QTest::newRow("Wiki/pedia") << unhex("57696b69") << unhex("7065646961") << unhex("1021bf0420");
    QTest::newRow("Secret/Attack at dawn") << unhex("536563726574") << unhex("41747461636b206174206461776e")
                                           << unhex("45a01f645fc35b383552544b9bf5");
    // Sixteen zero bytes as plain text bring out the key stream itself, since combining a byte
    // with zero leaves it as it is. A failure here points at the key schedule or the generator and
    // not at how the data is joined to it.
    QTest::newRow("0102030405 key stream") << unhex("0102030405") << QByteArray(16, '\0')
                                           << unhex("b2396305f03dc027ccc3524a0a1118a8");
}

void TestStore::rc4PublishedVectors()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    // Compared as hex so that a failure prints readable digits and not raw bytes.
    QCOMPARE(rc4(plain, key).toHex(), cipher.toHex());
    // The same function run over the cipher text must give the plain text back.
    QCOMPARE(rc4(cipher, key), plain);
}

void TestStore::rc4MatchesTextbookOnEveryLength()
{
    // A set seed, so a length that fails does so again with the same bytes on the next run.
    QRandomGenerator generator(7);
    // Lengths just below, at and above 8, 16, 64 and 256, where a loop that handles several bytes
    // a turn changes over to its leftovers. 4099 is 4096 + 3: many whole turns and then three
    // single bytes, which also takes the one-byte index past its wrap at 256 many times.
    for (int length : {1, 2, 7, 8, 9, 15, 16, 17, 63, 64, 65, 255, 256, 257, 1000, 4099}) {
        QByteArray data(length, Qt::Uninitialized);
        for (char &c : data)
            c = char(generator.bounded(256));
        // A different key for each length, "7key" for 7, so that an agreement cannot hang on one
        // lucky key.
        const QByteArray key = QByteArray::number(length) + "key";
        const QByteArray expected = textbookRc4(data, key);
        QCOMPARE(rc4(data, key), expected);
        // From one buffer into another: the same bytes, the source left as it was.
        const QByteArray source = data;
        QByteArray out(length, '\0');
        // The form with two buffers takes the source first, then the destination, which must have
        // room for the full length; the array above is made that long beforehand.
        Rc4Crypt(reinterpret_cast<const unsigned char *>(source.constData()),
                 reinterpret_cast<unsigned char *>(out.data()), size_t(length),
                 reinterpret_cast<const unsigned char *>(key.constData()), int(key.size()));
        QCOMPARE(out, expected);
        QCOMPARE(source, data);
    }
}

void TestStore::secureWipeZeroesOnlyItsOwnCopy()
{
    // A password and a text as the program holds them; each wipe must leave a copy that
    // shared the bytes (another holder's value) as it was, and never write into a literal.
    QByteArray password("secret");
    // Copying a QByteArray shares its bytes until one side is written to. The wipe therefore has
    // to take its own bytes first; zeroing the shared block would destroy this value as well.
    const QByteArray kept = password;
    SecureWipe(password);
    // The bytes become zero but the length stays: six zero bytes, not an empty array. Callers that
    // test for an empty value after a wipe would be misled.
    QCOMPARE(password, QByteArray(6, '\0'));
    QCOMPARE(kept, QByteArray("secret"));

    // The characters of this string lie in the program's constant data, and the QString only
    // points at them. Writing there in place would crash on systems that map it read-only, so this
    // case would show a wipe that does not detach.
    QString text = QStringLiteral("notes");
    const QString keptText = text;
    SecureWipe(text);
    QCOMPARE(text, QString(5, QChar(0)));
    QCOMPARE(keptText, QStringLiteral("notes"));

    // With nothing to overwrite, the wipe must return without touching memory and leave the array
    // empty.
    QByteArray empty;
    SecureWipe(empty);
    QVERIFY(empty.isEmpty());
}

void TestStore::rc4KeyRules()
{
    // Length 0 leaves the block as it is.
    QByteArray block("abc");
    // A key is given, so that the zero length alone is what stops the cipher.
    Rc4Crypt(reinterpret_cast<unsigned char *>(block.data()), 0, reinterpret_cast<const unsigned char *>("k"), 1);
    QCOMPARE(block, QByteArray("abc"));

    // Only the first 256 password bytes take part.
    QByteArray longKey(300, Qt::Uninitialized);
    // Neighbouring bytes differ and the values run on without an early repeat, so leaving one out
    // changes the key. Byte 255 is (255 * 7 + 3) mod 256 = 252, while byte 0 is 3.
    for (int n = 0; n < longKey.size(); ++n)
        longKey[n] = char(n * 7 + 3);
    const QByteArray plain("The quick brown fox jumps over the lazy dog, twice over.");
    QCOMPARE(rc4(plain, longKey), rc4(plain, longKey.left(256)));
    // The other side of the limit: byte 256 still counts. With 255 bytes the key schedule wraps to
    // byte 0 at its last step and adds 3 where the full key adds 252, so the streams part. Without
    // this line a cipher that stopped earlier than 256 would pass too.
    QVERIFY(rc4(plain, longKey.left(256)) != rc4(plain, longKey.left(255)));

    // The key stream restarts at every call.
    QCOMPARE(rc4("xy", "pw"), rc4("xy", "pw"));
    // Would fail if the second call went on in the key stream where the first one stopped, since
    // the two streams would then no longer cancel out.
    QCOMPARE(rc4(rc4(plain, "pw"), "pw"), plain);

    // No key means the default key, which a setting can replace.
    const QByteArray builtIn(reinterpret_cast<const char *>(FormatConstants::kDefaultKey), 6);
    // Checked before any setting is made: the key in use must be the built-in one at the start of
    // the test.
    QCOMPARE(DefaultKey(), builtIn);
    QCOMPARE(rc4(plain, QByteArray()), rc4(plain, builtIn));
    // From here an empty key means the replacement. The built-in key is not added to it or tried
    // as well; the next comparison expects exactly what "other key" gives.
    m_hooks->setDefaultKey("other key");
    QCOMPARE(rc4(plain, QByteArray()), rc4(plain, "other key"));
    // An empty setting does not make an empty key; it brings the built-in one back.
    m_hooks->setDefaultKey(QByteArray());
    QCOMPARE(DefaultKey(), builtIn);
}

void TestStore::defaultKeyFromHex_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("built-in value") << "4b766e219d3e" << unhex("4b766e219d3e");
    QTest::newRow("upper case, blanks around") << "  4B766E219D3E \n" << unhex("4b766e219d3e");
    // A single zero byte is a valid key. Telling it from a refusal takes its size, 1 against 0,
    // and not its content.
    QTest::newRow("one byte") << "00" << QByteArray(1, '\0');
    QTest::newRow("empty") << "" << QByteArray();
    // An unreadable setting gives an empty array, the same as no setting at all, so the default
    // key stays in force. Three digits do not make whole bytes, and the last one is not padded or
    // dropped.
    QTest::newRow("odd digit count") << "4b7" << QByteArray();
    QTest::newRow("not hex") << "4b76zz" << QByteArray();
    QTest::newRow("blank inside") << "4b 76" << QByteArray();
    // Six characters, so the digit count is even and it is the x that is refused.
    // QByteArray::fromHex would skip such characters, which is why the function under test has to
    // look at the text first.
    QTest::newRow("0x prefix") << "0x4b76" << QByteArray();
}

void TestStore::defaultKeyFromHex()
{
    QFETCH(QString, hex);
    QFETCH(QByteArray, key);
    // For the refused rows the expected key is empty. The way back through DefaultKeyToHex is
    // tried for valid keys only, since an empty one has no digits to come back from.
    QCOMPARE(DefaultKeyFromHex(hex), key);
    if (!key.isEmpty())
        QCOMPARE(DefaultKeyFromHex(DefaultKeyToHex(key)), key);
}

void TestStore::scramble()
{
    // An empty literal, a null array and a null pointer lead to the same empty result. The two
    // overloads are both covered, and the pointer one must test for null before it looks for the
    // end of the string.
    QCOMPARE(ScrambleBytes(""), QByteArray());
    QCOMPARE(ScrambleBytes(QByteArray()), QByteArray());
    QCOMPARE(ScrambleBytes(static_cast<const char *>(nullptr)), QByteArray());

    const QByteArray scrambled = ScrambleBytes("00012345");
    QCOMPARE(scrambled.size(), 8);
    QVERIFY(scrambled != "00012345");
    QCOMPARE(ScrambleBytes(scrambled), QByteArray("00012345"));
    // The overload for a plain pointer has to find the length by the closing zero. That works here
    // because no scrambled digit is itself zero, which the loop below establishes.
    QCOMPARE(ScrambleBytes(scrambled.constData()), QByteArray("00012345"));

    // Every digit in every position keeps its byte (the mask holds no digit).
    for (int position = 0; position < 8; ++position) {
        // If a mask byte were equal to a digit, that digit would scramble to zero and cut the
        // field short. A length of 8 for all ten digits at all eight positions shows that a
        // header's number field keeps its width.
        for (char digit = '0'; digit <= '9'; ++digit) {
            QByteArray text("00000000");
            text[position] = digit;
            QCOMPARE(ScrambleBytes(text).size(), 8);
        }
    }

    // A byte equal to its mask byte scrambles to zero and ends the result there.
    QByteArray cut("abXcdefghij");
    // The third byte is made equal to its mask byte, so the result stops in front of it with 2
    // bytes left. Scrambling is thus fit for digit fields and not for arbitrary data.
    cut[2] = char(FormatConstants::kScrambleMask[2]);
    QCOMPARE(ScrambleBytes(cut).size(), 2);
    QByteArray late("abcdefghijXlm");
    // The mask repeats after 8 bytes, so position 10 meets mask byte 10 % 8 = 2. The result must
    // be that of the first 10 bytes alone, which checks both the repeat and the cut in its second
    // round.
    late[10] = char(FormatConstants::kScrambleMask[10 % 8]);
    QCOMPARE(ScrambleBytes(late), ScrambleBytes(late.left(10)));
    // A zero byte in the input ends it too.
    QCOMPARE(ScrambleBytes(QByteArray("12\0" "34", 5)), ScrambleBytes("12"));
}

void TestStore::randomRange()
{
    QStringList messages;
    // Takes the messages of the random range in place of their usual way out. The function refers
    // to the local list, so the list has to outlive the last call that may report.
    m_hooks->setRandomMessageSink([&messages](const QString &text) { messages << text; });

    CRandomRange random;
    // A new object starts with the range 0 to 1, the same that a refused range falls back to.
    QCOMPARE(random.Low(), 0);
    QCOMPARE(random.High(), 1);
    // Equal bounds are a valid range with one value. It must not be reported as reversed, nor lead
    // to a division by a width of zero.
    random.SetRange(5, 5);
    for (int n = 0; n < 100; ++n)
        QCOMPARE(random.Next(), 5);
    QVERIFY(messages.isEmpty());

    // Low above high is refused with a single message, and both bounds go back to the defaults;
    // the earlier range 5 to 5 is not kept.
    random.SetRange(2, 1);
    QCOMPARE(messages, QStringList(QStringLiteral(
                           "Error: HIGH value cannot be less than LOW value!\nUsing defaults: High = 1, Low = 0")));
    QCOMPARE(random.Low(), 0);
    QCOMPARE(random.High(), 1);

    random.SetRange(127, 255);
    random.Seed();
    // Both bounds belong to the range. It holds 129 values, so 100000 draws give each about 775
    // times on average, and missing an end by chance is out of the question; a miss means an
    // off-by-one in the range.
    bool sawLow = false;
    bool sawHigh = false;
    for (int n = 0; n < 100000; ++n) {
        const int value = random.Next();
        QVERIFY2(value >= 127 && value <= 255, qPrintable(QString::number(value)));
        sawLow |= value == 127;
        sawHigh |= value == 255;
    }
    QVERIFY(sawLow && sawHigh);

    // The widest range must not overflow.
    random.SetRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    // High minus low plus one is 2 to the power 32 here, more than an int can hold. The value
    // drawn is not compared because any int lies in the range; what counts is that the arithmetic
    // does not overflow under a checker for undefined behaviour.
    random.Next();
}

void TestStore::readFormat_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("version"); // 1 or 2 when the reader deciphered, else 0
    QTest::addColumn<QByteArray>("text"); // checked when code is 0

    const Layout base;
    const QByteArray good = base.bytes();
    const QByteArray pw = base.password;
    // 31 is the fixed header: 20 bytes of magic, 8 of text length and 3 of filler length. For the
    // base layout this gives the text at 161, the marker at 181 and the tail at 187, and the cuts
    // below are placed from these three.
    const int textAt = 31 + base.fillerLength;
    const int markerAt = textAt + int(base.text.size());
    const int tailAt = markerAt + 6;
    const QByteArray none;

    QTest::newRow("valid") << good << pw << 0 << 2 << base.text;
    // The marker was deciphered and did not match, so the format counts as known and version is 2
    // although no text comes back. Rows with the same code and version 0 stopped before that
    // comparison.
    QTest::newRow("wrong password") << good << QByteArray("Secret") << 205 << 2 << none;
    QTest::newRow("empty password on a protected archive") << good << QByteArray() << 205 << 2 << none;

    Layout noPassword;
    // With the password cleared, bytes() enciphers under the default key. The archive then opens
    // with an empty password, and giving it one is a wrong password like any other.
    noPassword.password.clear();
    QTest::newRow("no password") << noPassword.bytes() << QByteArray() << 0 << 2 << noPassword.text;
    QTest::newRow("password on an archive without one") << noPassword.bytes() << pw << 205 << 2 << none;

    // Cut inside each field.
    QTest::newRow("empty file") << QByteArray() << pw << 204 << 0 << none;
    QTest::newRow("cut in magic, 10 bytes") << good.left(10) << pw << 204 << 0 << none;
    // One byte short of the 15-byte name, so it is refused as no archive. The row after it has the
    // name complete.
    QTest::newRow("cut in magic, 14 bytes") << good.left(14) << pw << 204 << 0 << none;
    // Behind the 15-byte name there is no version character, and the reader takes the file for
    // version 1 with an empty text. Code 0 here is an accepted edge of the old format and must
    // stay so.
    QTest::newRow("only the version-1 magic") << good.left(15) << pw << 0 << 1 << QByteArray();
    // From the sixteenth byte on the file is version 2, and one that ends before the text length
    // is whole gives 205 though no password was tried. One byte into the filler length field the
    // code changes to 202. These rows pin down which code belongs to which field.
    QTest::newRow("only the version-2 magic") << good.left(16) << pw << 205 << 0 << none;
    QTest::newRow("cut in text length") << good.left(24) << pw << 205 << 0 << none;
    QTest::newRow("cut in filler length") << good.left(29) << pw << 202 << 0 << none;
    QTest::newRow("cut in filler") << good.left(31 + 50) << pw << 202 << 0 << none;
    QTest::newRow("cut in text") << good.left(textAt + 5) << pw << 202 << 0 << none;
    // Filler and text are complete but the marker is missing, which gives 205 and not the 202 of a
    // cut inside the text. Version stays 0, as nothing was deciphered.
    QTest::newRow("cut after the text") << good.left(markerAt) << pw << 205 << 0 << none;
    QTest::newRow("cut in marker") << good.left(markerAt + 3) << pw << 205 << 0 << none;
    // The marker is tested before the text is deciphered; the codes keep their order.
    QTest::newRow("wrong password, cut in text") << good.left(textAt + 5) << QByteArray("Secret") << 202 << 0 << none;
    QTest::newRow("wrong password, cut in marker")
        << good.left(markerAt + 3) << QByteArray("Secret") << 205 << 0 << none;
    // The marker is whole, 187 bytes in all, so it can be compared and the wrong password is
    // found: version is 2 here, against 0 in the row with half a marker.
    QTest::newRow("wrong password, no tail") << good.left(tailAt) << QByteArray("Secret") << 205 << 2 << none;
    // The tail is not needed to open an archive. Neither its absence nor a cut in it is reported.
    QTest::newRow("no tail") << good.left(tailAt) << pw << 0 << 2 << base.text;
    QTest::newRow("cut in tail") << good.left(tailAt + 7) << pw << 0 << 2 << base.text;

    // Filler length limits.
    Layout filler256 = base;
    // One more than the 255 a written archive has at most. The reader takes filler lengths from 0
    // to 256, and this row and the 257 below hold that upper edge.
    filler256.fillerLength = 256;
    QTest::newRow("filler 256") << filler256.bytes() << pw << 0 << 2 << base.text;
    // The file ends after 31 + 256 + 20 + 5 = 312 bytes, one byte short of a whole marker.
    QTest::newRow("filler 256, cut in marker")
        << filler256.bytes().left(31 + 256 + int(base.text.size()) + 5) << pw << 205 << 0 << none;
    Layout filler0 = base;
    // The smallest shape with this text: 31 + 20 + 6 = 57 bytes, with the text directly behind the
    // header and nothing after the marker.
    filler0.fillerLength = 0;
    filler0.tailLength = 0;
    QTest::newRow("filler 0, tail 0") << filler0.bytes() << pw << 0 << 2 << base.text;
    Layout filler257 = base;
    // Only the number in the header says 257; the 130 filler bytes stay as they are. The code is
    // 204 and not 202, so the value is refused for itself before the reader looks for that many
    // bytes.
    filler257.fillerField = field("%03d", 257);
    QTest::newRow("filler 257") << filler257.bytes() << pw << 204 << 0 << none;
    Layout fillerNegative = base;
    // Three characters that read as the number -1. Accepted, it would move the start of the text
    // back into the header.
    fillerNegative.fillerField = ScrambleBytes("-01");
    QTest::newRow("filler -1") << fillerNegative.bytes() << pw << 204 << 0 << none;

    // Magic variants: only the first 16 bytes count.
    Layout anyTrailer = base;
    anyTrailer.magic.replace(16, 4, "WXYZ");
    QTest::newRow("version 2, other bytes 16-19") << anyTrailer.bytes() << pw << 0 << 2 << base.text;
    Layout version1 = base;
    // Anything but '2' tried at byte 15 makes the file version 1, here the digit '1' and in the
    // next row a zero byte. The marker is left out, as that version has none and its bytes would
    // otherwise be part of the tail.
    version1.magic[15] = '1';
    version1.marker = false;
    QTest::newRow("version 1") << version1.bytes() << pw << 0 << 1 << base.text;
    Layout version1Other = version1;
    version1Other.magic[15] = '\0';
    QTest::newRow("version 1, byte 15 zero") << version1Other.bytes() << pw << 0 << 1 << base.text;
    // Version 1 has nothing to check a password against, so the read succeeds and returns whatever
    // the wrong key makes of the stored bytes. The expected value is built the same way:
    // enciphered under the right password, then run through the cipher with "wrong".
    QTest::newRow("version 1, wrong password")
        << version1.bytes() << QByteArray("wrong") << 0 << 1 << rc4(rc4(base.text, pw), "wrong");
    Layout notOurs = base;
    // A capital letter in place of the last one of the name; the comparison must heed case.
    notOurs.magic[14] = 'R';
    QTest::newRow("byte 14 differs") << notOurs.bytes() << pw << 204 << 0 << none;

    // Text length field.
    Layout empty = base;
    // The marker then follows the filler directly, and the read must give code 0 with an empty
    // text. That differs from the failed reads, which give a null one.
    empty.text.clear();
    QTest::newRow("text length 0") << empty.bytes() << pw << 0 << 2 << QByteArray();
    Layout negative = base;
    // Eight characters that read as -1. The number is refused as such with 204, before it can
    // serve as a size for memory or for a read.
    negative.lengthField = ScrambleBytes("-0000001");
    QTest::newRow("negative text length") << negative.bytes() << pw << 204 << 0 << none;
    Layout huge = base;
    // The largest number eight digits can hold, over a file of 327 bytes. The result is 202, as
    // for a file cut inside its text.
    huge.lengthField = field("%08d", 99999999);
    QTest::newRow("text length beyond the file") << huge.bytes() << pw << 202 << 0 << none;
    Layout blanks = base;
    // The field is read the way C reads a number: leading blanks and a sign are allowed, so this
    // is 20. The next layout shows the other end, where "20abcdef" is 20 because reading stops at
    // the first character that is no digit.
    blanks.lengthField = ScrambleBytes(" +000020");
    QTest::newRow("length with blank and sign") << blanks.bytes() << pw << 0 << 2 << base.text;
    Layout trailingJunk = base;
    trailingJunk.lengthField = ScrambleBytes("20abcdef");
    QTest::newRow("length digits end early") << trailingJunk.bytes() << pw << 0 << 2 << base.text;
}

void TestStore::readFormat()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, password);
    QFETCH(int, code);
    QFETCH(int, version);
    QFETCH(QByteArray, text);

    const QString archive = path("case.kvn");
    QVERIFY(writeAll(archive, file));
    const ArchiveFile::ReadResult result = ArchiveFile::Read(archive, password);
    QCOMPARE(result.code, ArchiveFile::Code(code));
    // The format counts as known only if the reader got as far as deciphering. Whether it checks a
    // password is asked only then, as before that there is no version to ask about.
    QCOMPARE(result.FormatKnown(), version != 0);
    if (version != 0)
        QCOMPARE(result.ChecksPassword(), version == 2);
    if (code == 0) {
        QCOMPARE(result.text, text);
        // At least 10 zero bytes follow the text in its buffer.
        QCOMPARE(QByteArray(result.text.constData() + result.text.size(), 10), QByteArray(10, '\0'));
    } else {
        // Null and not merely empty, so that a failed read cannot be taken for an archive with an
        // empty text.
        QVERIFY(result.text.isNull());
    }
    // The codes of this table come from the bytes in the file and not from the system, so there is
    // no system message to hand on. Read errors with a text are the matter of
    // readFromFailingDevice.
    QVERIFY(result.errorText.isEmpty());

    // The check on the first bytes and the size alone (a restore checks bytes on their way
    // to a file that way) says what the check on the whole file says.
    QFile whole(archive);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    // The first form sees at most kStructureBytes bytes and is told the full size, the second
    // reads the open file. For a short case left() hands over everything there is.
    QCOMPARE(ArchiveFile::CheckStructure(file.left(ArchiveFile::kStructureBytes), file.size()),
             ArchiveFile::CheckStructure(whole));
}

void TestStore::writtenFileShape()
{
    const QByteArray text = "Account 1234\r\nPIN 0000\r\n";
    const int n = int(text.size());
    QByteArray firstBody;
    // Filler and tail are of random length, so one save would show one shape only; thirty give the
    // bounds below a fair trial.
    for (int save = 0; save < 30; ++save) {
        const QString archive = path(QStringLiteral("shape%1.kvn").arg(save));
        QCOMPARE(ArchiveFile::Write(archive, "pw", text, m_random).code, ArchiveFile::Code::Ok);
        const QByteArray bytes = readAll(archive);
        // The fixed parts are 31 bytes of header and 6 of marker. Filler and tail add 127 to 255
        // each, so the least is 31 + 127 + 6 + 127 = 291 and the most 31 + 255 + 6 + 255 = 547,
        // plus the text.
        QVERIFY(bytes.size() >= 291 + n && bytes.size() <= 547 + n);
        QCOMPARE(bytes.left(20), QByteArray("Tessaveldrimoor2\r\n\0\0", 20));
        QCOMPARE(ScrambleBytes(bytes.mid(20, 8)), QByteArray("00000024"));
        const int filler = fillerLengthOf(bytes);
        QVERIFY(filler >= 127 && filler <= 255);
        const int tailAt = 31 + filler + n + 6;
        // The total checked above bounds the tail from the other side, together with the filler
        // length just read from the header.
        QVERIFY(bytes.size() - tailAt >= 127);
        for (int at = 31; at < 31 + filler; ++at)
            QVERIFY(uchar(bytes.at(at)) >= 127);
        for (int at = tailAt; at < bytes.size(); ++at)
            QVERIFY(uchar(bytes.at(at)) >= 127);
        // Text and marker fields are the same in every save of the same text.
        const QByteArray body = bytes.mid(31 + filler, n + 6);
        if (save == 0)
            firstBody = body;
        // Version 2 has no random value in its encryption: the same text under the same password
        // gives the same bytes. Only filler and tail vary between saves.
        QCOMPARE(body, firstBody);
    }
    // Text and marker are enciphered by separate calls, each from the start of the key stream.
    QCOMPARE(rc4(firstBody.left(n), "pw"), text);
    QCOMPARE(rc4(firstBody.mid(n), "pw"), QByteArray(reinterpret_cast<const char *>(FormatConstants::kCheckMarker), 6));
}

void TestStore::writeRoundTrips_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("password");
    QRandomGenerator generator(11);
    // Large enough to take many blocks, and with zero bytes in it, so a text handled as a C string
    // would come back cut. The seed makes it the same in each run.
    QByteArray binary(1 << 20, Qt::Uninitialized);
    for (char &c : binary)
        c = char(generator.bounded(256));
    QTest::newRow("empty text") << QByteArray() << QByteArray("pw");
    QTest::newRow("empty text, no password") << QByteArray() << QByteArray();
    QTest::newRow("one byte") << QByteArray("x") << QByteArray("pw");
    QTest::newRow("1 MiB of any bytes, zero bytes too") << binary << QByteArray("pässwörd");
    // Longer than the 256 bytes the cipher uses. Both directions must cut the password at the same
    // place for the archive to open.
    QTest::newRow("300-byte password") << QByteArray("notes") << QByteArray(300, 'p');
}

void TestStore::writeRoundTrips()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, password);
    const QString archive = path("round.kvn");
    // Built from pointer and size, so it has memory of its own. The copy made below shares its
    // bytes with the text; if the save enciphered them in place, both of those would change
    // together and only this one would show it.
    const QByteArray callerCopy(text.constData(), text.size());
    QByteArray shared = text; // the save must not write through a shared copy either
    QCOMPARE(ArchiveFile::Write(archive, password, shared, m_random).code, ArchiveFile::Code::Ok);
    QCOMPARE(shared, callerCopy);
    QCOMPARE(text, callerCopy);

    const ArchiveFile::ReadResult result = ArchiveFile::Read(archive, password);
    QCOMPARE(result.code, ArchiveFile::Code::Ok);
    QVERIFY(result.ChecksPassword());
    QCOMPARE(result.text, text);
    // The byte behind the text is zero, so the buffer can be handed on as a C string as long as
    // the text holds no zero byte itself.
    QCOMPARE(result.text.constData()[result.text.size()], '\0');
    QVERIFY(readAll(archive).size() >= 291 + text.size());

    // Saving again replaces the archive; no stray files remain beside it.
    QCOMPARE(ArchiveFile::Write(archive, password, "second", m_random).code, ArchiveFile::Code::Ok);
    QCOMPARE(ArchiveFile::Read(archive, password).text, QByteArray("second"));
    QCOMPARE(folderEntries(), QStringList("round.kvn"));
}

void TestStore::writeTooLongText()
{
    // One byte more than eight digits can say would make a header that lies.
    const QString archive = path("long.kvn");
    // These three bytes are no archive at all, yet a refused save must leave them alone just as it
    // would a real one.
    QVERIFY(writeAll(archive, "old"));
    QByteArray text;
    // The text is 100000000 bytes long. A machine that cannot give that much skips the test, since
    // the failure would say nothing about the save.
    try {
        text = QByteArray(ArchiveFile::kMaxTextLength + 1, 'a');
    } catch (const std::bad_alloc &) {
        QSKIP("not enough memory");
    }
    // The length must be refused with a result that names the file and without touching what is
    // there. A header field of eight digits cannot hold nine.
    const ArchiveFile::WriteResult result = ArchiveFile::Write(archive, "pw", text, m_random);
    QCOMPARE(result.code, ArchiveFile::Code::WriteFailed);
    QVERIFY(result.errorText.contains("long.kvn"));
    QCOMPARE(readAll(archive), QByteArray("old"));
}

void TestStore::failedSaveKeepsOldArchive_data()
{
    QTest::addColumn<QString>("target"); // relative to the test folder; "@" marks the old archive
    QTest::addColumn<int>("failStep");   // -1 none, else the ArchiveFile::SaveStep that fails
    QTest::addColumn<bool>("corrupt");   // damage the new file before the check instead
    QTest::addColumn<int>("code");

    // The rows fall into two groups: 101 where the target cannot be opened for the save at all,
    // and 103 where the save had begun and one of its steps failed.
    QTest::newRow("folder is a regular file") << "plain.txt/new.kvn" << -1 << false << 101;
    QTest::newRow("folder does not exist") << "missing/new.kvn" << -1 << false << 101;
    QTest::newRow("target is a folder") << "folder.kvn" << -1 << false << 101;
    QTest::newRow("write fails") << "@" << int(ArchiveFile::SaveStep::Write) << false << 103;
    QTest::newRow("file damaged before the check") << "@" << int(ArchiveFile::SaveStep::Verify) << true << 103;
    QTest::newRow("replace fails") << "@" << int(ArchiveFile::SaveStep::Replace) << false << 103;
}

void TestStore::failedSaveKeepsOldArchive()
{
    QFETCH(QString, target);
    QFETCH(int, failStep);
    QFETCH(bool, corrupt);
    QFETCH(int, code);

    const QString old = path("old.kvn");
    QVERIFY(writeArchiveFile(old, "the old text", "pw"));
    const QByteArray oldBytes = readAll(old);
    QVERIFY(writeAll(path("plain.txt"), "not a folder"));
    // Made for each row although one alone uses it as target, so the folder looks the same
    // whichever row runs.
    QVERIFY(QDir(m_dir->path()).mkdir("folder.kvn"));
    // Taken after everything has been planted; whatever a failed save adds or removes shows
    // against it.
    const QStringList before = folderEntries();

    // The save asks this function at its steps and gives up when it returns false. For the row
    // with damage it returns true instead, so the save goes on and has to find the damage by its
    // own check.
    m_hooks->setSaveHook([failStep, corrupt](ArchiveFile::SaveStep step, const QString &temporary) {
        if (int(step) != failStep)
            return true;
        if (!corrupt)
            return false;
        QFile file(temporary);
        // Byte 40 lies in the filler, which begins at 31 and is at least 127 bytes long. Text and
        // marker are untouched and would still decipher, so the check has to look at all the
        // bytes. 'X' is below 127 and filler bytes are not, so the byte really changes.
        if (file.open(QIODevice::ReadWrite) && file.seek(40))
            file.write("X");
        return true;
    });
    const QString archive = target == "@" ? old : path(target);
    const ArchiveFile::WriteResult result = ArchiveFile::Write(archive, "pw", "the new text", m_random);
    QCOMPARE(result.code, ArchiveFile::Code(code));
    QVERIFY2(result.errorText.contains(QFileInfo(archive).fileName()), qPrintable(result.errorText));
    QCOMPARE(readAll(old), oldBytes);
    QCOMPARE(folderEntries(), before); // no temporary file left behind
    // A save must not create the folder that is missing in its target path, not even when it fails
    // afterwards.
    QVERIFY(!QFileInfo::exists(path("missing")));
}

void TestStore::saveCannotGrowPastFileLimit()
{
#if defined(Q_OS_UNIX)
    // A file size limit stands in for a full disk; it binds root too.
    const QString archive = path("full.kvn");
    QVERIFY(writeArchiveFile(archive, "short old text", "pw"));
    const QByteArray oldBytes = readAll(archive);

    // Keeps the limits as they were, to be set again right after the save.
    rlimit saved {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // A write beyond the limit sends SIGXFSZ, which by default ends the process. Ignored, the
    // write returns EFBIG instead, and that is the failure wanted here.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft one
    // again without special rights.
    small.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const ArchiveFile::WriteResult result = ArchiveFile::Write(archive, "pw", QByteArray(100000, 'n'), m_random);
    // Limit and handler are put back before the first check. A failed check returns from the
    // function at once, and later tests would then run with a limit of 4096 bytes.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QCOMPARE(result.code, ArchiveFile::Code::WriteFailed);
    QVERIFY(result.errorText.contains("full.kvn"));
    // The cause comes from the system: the write that crossed the limit took part of the
    // block, the next one says why no more fits.
    QVERIFY2(result.errorText.contains(qt_error_string(EFBIG)), qPrintable(result.errorText));
    QCOMPARE(readAll(archive), oldBytes);
    QCOMPARE(folderEntries(), QStringList("full.kvn"));
#else
    QSKIP("needs a POSIX file size limit");
#endif
}

void TestStore::savePermissions()
{
    // The rights a new archive must not give, whatever the umask of the process: group and others
    // get nothing.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QString archive = path("secret.kvn");
    QCOMPARE(ArchiveFile::Write(archive, "pw", "text", m_random).code, ArchiveFile::Code::Ok);
    QFileDevice::Permissions permissions = QFileInfo(archive).permissions();
    QVERIFY(permissions & QFileDevice::ReadOwner);
    QVERIFY(permissions & QFileDevice::WriteOwner);
    QCOMPARE(permissions & others, QFileDevice::Permissions());

    // A replaced archive keeps the permissions its owner gave it.
    const QFileDevice::Permissions chosen = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    // Readable by the group, which a new archive would not be. The second save puts a new file in
    // place of this one, so it has to carry the permissions over.
    QVERIFY(QFile::setPermissions(archive, chosen));
    QCOMPARE(ArchiveFile::Write(archive, "pw", "text 2", m_random).code, ArchiveFile::Code::Ok);
    // QFileInfo also sets the separate flags for the current user. The mask leaves the owner,
    // group and other flags, so the comparison does not depend on who runs the test.
    QCOMPARE(QFileInfo(archive).permissions() & (others | QFileDevice::ReadOwner | QFileDevice::WriteOwner), chosen);
}

void TestStore::saveThroughSymbolicLink()
{
#if defined(Q_OS_UNIX)
    QVERIFY(QDir(m_dir->path()).mkdir("real"));
    const QString real = path("real/notes.kvn");
    QVERIFY(writeArchiveFile(real, "old", "pw"));
    const QString link = path("link.kvn");
    // The archive is in another folder than the link, so a save that put its new file at the
    // link's own path would leave the real archive old and the link gone. The two checks below
    // tell these apart.
    QVERIFY(QFile::link(real, link));
    QCOMPARE(ArchiveFile::Write(link, "pw", "new", m_random).code, ArchiveFile::Code::Ok);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(ArchiveFile::Read(real, "pw").text, QByteArray("new"));
#else
    QSKIP("symbolic links are a POSIX matter here");
#endif
}

void TestStore::readerSurvivesDamagedFiles()
{
    const QString valid = path("valid.kvn");
    QVERIFY(writeArchiveFile(valid, QByteArray("some notes\r\n").repeated(20), "pw"));
    const QByteArray good = readAll(valid);
    const QString damaged = path("damaged.kvn");
    // A set seed: a round that fails comes out the same in the next run.
    QRandomGenerator generator(20240601);
    // The remainder by 5 picks the kind of damage, so each kind gets 600 of the 3000 rounds. A
    // crash or a code outside the range below is a failure; which code a damaged file gets is left
    // open.
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = good;
        switch (round % 5) {
        case 0: // flip bytes, most often in the header
            // One to four bytes, as the upper bound of bounded is not included. In the odd rounds
            // they fall within the first 40 bytes, in the even ones anywhere in the file.
            for (int n = int(generator.bounded(1, 5)); n > 0; --n)
                bytes[int(generator.bounded(round % 2 ? 40 : int(bytes.size())))] = char(generator.bounded(256));
            break;
        case 1: // cut anywhere
            // From 0 bytes up to the full size, so an empty file and the undamaged one may occur
            // too.
            bytes.truncate(int(generator.bounded(int(bytes.size()) + 1)));
            break;
        case 2: // a random length field
            // Any value from 0 to 99999999, most of them far beyond the file; the field keeps its
            // eight bytes, so the rest of the header stays in place.
            bytes.replace(20, 8, field("%08d", int(generator.bounded(100000000))));
            break;
        case 3: // a random filler length field, digits or not
            // Values from 0 to 999, while the reader accepts no more than 256. The padding to
            // three bytes in the next line keeps the fields behind this one from moving.
            bytes.replace(28, 3, QByteArray::number(int(generator.bounded(1000))).rightJustified(3, '0'));
            bytes.replace(28, 3, ScrambleBytes(bytes.mid(28, 3)).leftJustified(3, '\xff'));
            break;
        default: // random bytes behind a valid magic, or no magic at all
            // In the odd rounds up to 31 bytes of the valid header come first, which may be the
            // whole header or a part of the name. In the even ones the file is random from its
            // first byte and may be empty.
            bytes = (round % 2 ? good.left(int(generator.bounded(32))) : QByteArray());
            for (int n = int(generator.bounded(600)); n > 0; --n)
                bytes += char(generator.bounded(256));
            break;
        }
        QVERIFY(writeAll(damaged, bytes));
        const ArchiveFile::ReadResult result = ArchiveFile::Read(damaged, "pw");
        QVERIFY2(result.code == ArchiveFile::Code::Ok || (ArchiveFile::CodeNumber(result.code) >= 202 && ArchiveFile::CodeNumber(result.code) <= 205), qPrintable(QString::number(ArchiveFile::CodeNumber(result.code))));
        if (result.code == ArchiveFile::Code::Ok)
            QVERIFY(result.text.size() <= bytes.size());
    }
}

void TestStore::deviceRoundTrip()
{
    const QByteArray text = "Account 1234\r\nPIN 0000\r\n";
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::ReadWrite));
    QCOMPARE(ArchiveFile::Write(buffer, "pw", text, m_random).code, ArchiveFile::Code::Ok);
    const QByteArray bytes = buffer.data();
    QVERIFY(bytes.size() >= 291 + text.size() && bytes.size() <= 547 + text.size());
    // The write left the position at the end of the buffer; without going back the read would find
    // nothing.
    QVERIFY(buffer.seek(0));
    const ArchiveFile::ReadResult result = ArchiveFile::Read(buffer, "pw");
    QCOMPARE(result.code, ArchiveFile::Code::Ok);
    QVERIFY(result.ChecksPassword());
    QCOMPARE(result.text, text);

    // The same bytes read from a file give the same result.
    QVERIFY(writeAll(path("copy.kvn"), bytes));
    // Shows that the form taking a path and the form taking a device agree on the same bytes, not
    // merely each with itself.
    QCOMPARE(ArchiveFile::Read(path("copy.kvn"), "pw").text, text);
}

void TestStore::readFromFailingDevice_data()
{
    QTest::addColumn<int>("limit"); // the device fails after this many bytes
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("password"); // empty: the archive's own

    const Layout base;
    const int textAt = 31 + base.fillerLength;
    const int markerAt = textAt + int(base.text.size());
    const int tailAt = markerAt + 6;
    // An empty password stands for the right one in this table, so the default key cannot be tried
    // here.
    const QByteArray own;
    const QByteArray wrong("Secret");
    QTest::newRow("at once") << 0 << 203 << own;
    QTest::newRow("in the magic block") << 10 << 203 << own;
    QTest::newRow("in the text length") << 24 << 203 << own;
    QTest::newRow("in the filler length") << 29 << 203 << own;
    QTest::newRow("in the filler") << 31 + 50 << 203 << own;
    QTest::newRow("in the text") << textAt + 5 << 203 << own;
    QTest::newRow("in the marker") << markerAt + 3 << 203 << own;
    // The reader stops after the marker at 187, so a device that fails at 192 still gives the
    // text. If the reader ever went on into the tail, this row would turn to 203.
    QTest::newRow("in the tail, never read") << tailAt + 5 << 0 << own;
    // A read error comes before a wrong password, as the file is read in order.
    QTest::newRow("in the text, wrong password") << textAt + 5 << 203 << wrong;
    QTest::newRow("in the marker, wrong password") << markerAt + 3 << 203 << wrong;
    // The marker was read in full before the fault, so the wrong password is what is reported.
    QTest::newRow("in the tail, wrong password") << tailAt + 5 << 205 << wrong;
}

void TestStore::readFromFailingDevice()
{
    QFETCH(int, limit);
    QFETCH(int, code);
    QFETCH(QByteArray, password);
    const Layout base;
    FailingDevice device(base.bytes(), limit);
    // Without a buffer the reader's own requests reach readData. QIODevice would otherwise read
    // ahead in larger blocks and meet the fault before the reader needed those bytes.
    QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    const ArchiveFile::ReadResult result = ArchiveFile::Read(device, password.isEmpty() ? base.password : password);
    QCOMPARE(result.code, ArchiveFile::Code(code));
    // The device's own words are handed on unchanged; a device has no file name to add.
    if (code == 203)
        QCOMPARE(result.errorText, QStringLiteral("Input/output error"));
    if (code == 0)
        QCOMPARE(result.text, base.text);
    else
        QVERIFY(result.text.isNull());
}

void TestStore::writeToFailingDevice_data()
{
    QTest::addColumn<int>("limit"); // the device takes this many bytes, then reports a full disk
    QTest::addColumn<int>("code");
    QTest::newRow("nothing fits") << 0 << 103;
    QTest::newRow("full in the magic block") << 10 << 103;
    // For a text of 4000 bytes the filler covers 31 to at least 158, so 100 falls in it. The text
    // starts between 158 and 286 and ends between 4158 and 4286, which puts both 2000 and 4000
    // inside it for any filler length drawn.
    QTest::newRow("full in the filler") << 100 << 103;
    QTest::newRow("full in the text") << 2000 << 103;
    QTest::newRow("full at the end of the text") << 4000 << 103;
    QTest::newRow("room enough") << (1 << 20) << 0;
}

void TestStore::writeToFailingDevice()
{
    QFETCH(int, limit);
    QFETCH(int, code);
    const QByteArray text(4000, 't');
    FailingDevice device(QByteArray(), limit);
    // Unbuffered, so each write of the archive meets the limit at once and not at some later
    // flush.
    QVERIFY(device.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const ArchiveFile::WriteResult result = ArchiveFile::Write(device, "pw", text, m_random);
    QCOMPARE(result.code, ArchiveFile::Code(code));
    if (code == 0) {
        QBuffer written;
        // What the device took must be a complete archive, so it is read back through a fresh
        // buffer.
        written.setData(device.written());
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(ArchiveFile::Read(written, "pw").text, text);
        return;
    }
    // The part of a block that still fitted was taken, and the cause is the device's own.
    QCOMPARE(device.written().size(), limit);
    QCOMPARE(result.errorText, QStringLiteral("No space left on device"));
}

void TestStore::saveThroughChainOfLinks_data()
{
    // Links as "link=target", created in order; "@" in a target stands for the test folder.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("start");  // the path saved to
    QTest::addColumn<QString>("real");   // the file that must receive the text ("" when none may)
    QTest::addColumn<int>("code");

    QTest::newRow("two links, relative") << QStringList{"l2.kvn=real.kvn", "l1.kvn=l2.kvn"} << "l1.kvn"
                                         << "real.kvn" << 0;
    // A relative target counts from the folder of the link that holds it. b/l3.kvn points to
    // ../c/real.kvn, which is c/real.kvn only when taken from b; taken from a, where the chain
    // starts, or from the test folder it could miss.
    QTest::newRow("three links across folders")
        << QStringList{"b/l3.kvn=../c/real.kvn", "b/l2.kvn=l3.kvn", "a/l1.kvn=@/b/l2.kvn"} << "a/l1.kvn"
        << "c/real.kvn" << 0;
    QTest::newRow("a linked folder on the way")
        << QStringList{"d=c", "a/l1.kvn=../d/real.kvn"} << "a/l1.kvn" << "c/real.kvn" << 0;
    // The last link points to a file that does not exist yet. The save creates that file and must
    // not put it in place of the link.
    QTest::newRow("chain ends in a new file") << QStringList{"l2.kvn=c/new.kvn", "l1.kvn=l2.kvn"} << "l1.kvn"
                                              << "c/new.kvn" << 0;
    // Neither link ever reaches a file. The resolving has to give up with 101 and must not go
    // round for ever.
    QTest::newRow("chain loops") << QStringList{"l1.kvn=l2.kvn", "l2.kvn=l1.kvn"} << "l1.kvn" << "" << 101;
}

void TestStore::saveThroughChainOfLinks()
{
#if defined(Q_OS_UNIX)
    QFETCH(QStringList, links);
    QFETCH(QString, start);
    QFETCH(QString, real);
    QFETCH(int, code);

    const QDir root(m_dir->path());
    for (const char *folder : {"a", "b", "c"})
        QVERIFY(root.mkdir(folder));
    // Two archives of the same name in different folders with the same old text. The one not meant
    // by the row must keep it, which shows a target resolved from the wrong folder.
    QVERIFY(writeArchiveFile(path("real.kvn"), "old", "pw"));
    QVERIFY(writeArchiveFile(path("c/real.kvn"), "old", "pw"));
    QMap<QString, QString> targets;
    for (const QString &link : links) {
        const QString name = link.section(QLatin1Char('='), 0, 0);
        const QString target = link.section(QLatin1Char('='), 1).replace(QLatin1Char('@'), m_dir->path());
        QVERIFY2(QFile::link(target, path(name)), qPrintable(link));
        // Where the link points now, as the system gives it, to be compared after the save: links
        // must be neither replaced nor redirected.
        targets.insert(name, QFileInfo(path(name)).symLinkTarget());
    }
    // Everything below the test folder, folders included, unlike folderEntries. The iterator does
    // not follow links, so the content of a linked folder is not listed twice. It promises no
    // order, hence the sort.
    auto allEntries = [&root]() {
        QStringList entries;
        QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << root.relativeFilePath(it.next());
        entries.sort();
        return entries;
    };
    QStringList before = allEntries();

    const ArchiveFile::WriteResult result = ArchiveFile::Write(path(start), "pw", "new", m_random);
    QCOMPARE(result.code, ArchiveFile::Code(code));
    // Holds for the failed save too: the links of the loop are as they were.
    for (auto link = targets.cbegin(); link != targets.cend(); ++link) {
        QVERIFY2(QFileInfo(path(link.key())).isSymLink(), qPrintable(link.key()));
        QCOMPARE(QFileInfo(path(link.key())).symLinkTarget(), link.value());
    }
    if (code != 0) {
        QVERIFY(result.errorText.contains(QFileInfo(start).fileName()));
        QCOMPARE(allEntries(), before);
        return;
    }
    QCOMPARE(ArchiveFile::Read(path(real), "pw").text, QByteArray("new"));
    QCOMPARE(ArchiveFile::Read(path(start), "pw").text, QByteArray("new"));
    // Nothing else changed: the other archive keeps its text, no file appeared but the new one.
    for (const QString &other : {QStringLiteral("real.kvn"), QStringLiteral("c/real.kvn")}) {
        // Skips the archive the row writes to; in the row that creates a new file both old
        // archives are checked.
        if (other != real)
            QCOMPARE(ArchiveFile::Read(path(other), "pw").text, QByteArray("old"));
    }
    // Works out the listing expected after the save. A file that was not there adds only itself,
    // as there was no earlier version to keep.
    if (!before.contains(real)) {
        before << real;
    } else {
        // The file replaced is kept in the history beside it, under its own name.
        const QString realFile = QFileInfo(path(real)).canonicalFilePath();
        // The temporary folder may itself be reached through a link. With one path resolved and
        // the other not, the relative paths below would climb out with ".." and match nothing.
        const QString canonicalRoot = QFileInfo(root.path()).canonicalFilePath();
        const QList<ArchiveHistory::Version> versions = ArchiveHistory::Versions(realFile);
        QCOMPARE(versions.size(), 1);
        QCOMPARE(ArchiveFile::Read(versions.first().path, "pw").text, QByteArray("old"));
        const QDir canonical(canonicalRoot);
        // Three new entries: the history folder beside the real file, the folder for this
        // archive's versions, and the one version kept. They belong to the folder of the real file
        // and not to that of the link.
        before << canonical.relativeFilePath(ArchiveHistory::HistoryFolder(QFileInfo(realFile).absolutePath()))
               << canonical.relativeFilePath(ArchiveHistory::VersionsFolder(realFile))
               << canonical.relativeFilePath(versions.first().path);
    }
    before.sort();
    QCOMPARE(allEntries(), before);
#else
    QSKIP("symbolic links are a POSIX matter here");
#endif
}

void TestStore::outOfMemoryGivesResultCodes()
{
#if defined(Q_OS_LINUX) && !defined(TESSA_TEST_WITH_ASAN)
    // Texts far larger than the room left under an address-space limit: the save and the
    // read must fail with their codes, not end the process.
    const qsizetype size = 64 << 20;
    QByteArray text;
    try {
        text = QByteArray(size, 'm');
    } catch (const std::bad_alloc &) {
        QSKIP("not enough memory");
    }
    const QString archive = path("notes.kvn");
    const QString big = path("big.kvn");
    QVERIFY(writeArchiveFile(archive, "the old text", "pw"));
    QVERIFY(writeArchiveFile(big, text, "pw"));
    const QByteArray oldBytes = readAll(archive);
    const QStringList before = folderEntries();

    rlimit saved {};
    QCOMPARE(getrlimit(RLIMIT_AS, &saved), 0);
    const qint64 inUse = addressSpaceInUse();
    // An unread figure is -1; a limit computed from that would be too small for the process to go
    // on.
    QVERIFY(inUse > 0);
    rlimit small = saved;
    // What is in use now, the text included, plus 16 MiB. Small allocations still succeed, while a
    // second copy of a 64 MiB text does not.
    small.rlim_cur = rlim_t(inUse + (16 << 20));
    QCOMPARE(setrlimit(RLIMIT_AS, &small), 0);
    // Both calls run under the limit and the limit is lifted before anything is checked, because
    // the checks and their messages need memory themselves.
    const ArchiveFile::WriteResult written = ArchiveFile::Write(archive, "pw", text, m_random);
    const ArchiveFile::ReadResult read = ArchiveFile::Read(big, "pw");
    setrlimit(RLIMIT_AS, &saved);

    QCOMPARE(written.code, ArchiveFile::Code::WriteFailed);
    // The save reports the system's own words for lack of memory, and the read has a code of its
    // own for it, with a null text.
    QVERIFY2(written.errorText.contains(qt_error_string(ENOMEM)), qPrintable(written.errorText));
    QCOMPARE(read.code, ArchiveFile::Code::NoMemory);
    QVERIFY(read.text.isNull());
    QCOMPARE(readAll(archive), oldBytes);
    QCOMPARE(folderEntries(), before);
#else
    QSKIP("needs a Linux address-space limit, without AddressSanitizer");
#endif
}

void TestStore::scratchFileHasNoNameUntilReplaced_data()
{
    QTest::addColumn<bool>("unnamed");
    QTest::newRow("unnamed scratch file") << true;
    QTest::newRow("named scratch file") << false;
}

void TestStore::scratchFileHasNoNameUntilReplaced()
{
    QFETCH(bool, unnamed);
#if !defined(Q_OS_LINUX)
    if (unnamed)
        QSKIP("unnamed files are a Linux matter");
#endif
    // Without unnamed files the save has to fall back on a hidden file with a name in the
    // archive's folder; both ways are run where the system has them.
    m_hooks->setUnnamedScratchFiles(unnamed);
    const QString archive = path("old.kvn");
    QVERIFY(writeArchiveFile(archive, "the old text", "pw"));
    const QStringList before = folderEntries();

    // What the folder holds at each step of the save, apart from what was there.
    QList<QStringList> extra;
    // Runs at each step of the save and notes the names that were not there before. The answer is
    // whether the path handed in exists, so a scratch file that cannot be reached by its path
    // makes the save fail, even though the folder shows no name for it.
    m_hooks->setSaveHook([&](ArchiveFile::SaveStep, const QString &temporary) {
        QStringList entries = folderEntries();
        for (const QString &name : before)
            entries.removeOne(name);
        extra << entries;
        return QFileInfo::exists(temporary);
    });
    QCOMPARE(ArchiveFile::Write(archive, "pw", "the new text", m_random).code, ArchiveFile::Code::Ok);
    // One call each for write, verify and replace. Fewer would mean that a step no longer asks the
    // hook, and the checks below would pass on less than the whole save.
    QCOMPARE(extra.size(), 3);
    // A leading dot, the archive's full name, ".tmp-" and six letters or digits. The name says
    // which archive the file belongs to, which is what lets a later save clear it away.
    const QRegularExpression ours(QStringLiteral("^\\.old\\.kvn\\.tmp-[A-Za-z0-9]{6}$"));
    for (const QStringList &entries : extra) {
        if (unnamed) {
            QCOMPARE(entries, QStringList());
        } else {
            QCOMPARE(entries.size(), 1);
            QVERIFY2(ours.match(entries.first()).hasMatch(), qPrintable(entries.first()));
        }
    }
    QCOMPARE(folderEntries(), before);
    QCOMPARE(ArchiveFile::Read(archive, "pw").text, QByteArray("the new text"));
}

void TestStore::killedSaveLeavesNothingBehind_data()
{
    QTest::addColumn<bool>("unnamed");
    QTest::newRow("unnamed scratch file") << true;
    QTest::newRow("named scratch file") << false;
}

void TestStore::killedSaveLeavesNothingBehind()
{
#if defined(Q_OS_UNIX)
    QFETCH(bool, unnamed);
#if !defined(Q_OS_LINUX)
    if (unnamed)
        QSKIP("unnamed files are a Linux matter");
#endif
    const QString archive = path("k.kvn");
    QVERIFY(writeArchiveFile(archive, "the old text", "pw"));
    const QByteArray oldBytes = readAll(archive);

    // The helper is killed once the whole new archive is written and synced, just before
    // the check: the worst moment to leave a scratch file behind.
    QStringList arguments{"kill-in-save", archive};
    // Tells the helper to turn unnamed scratch files off in its own process; the setting of this
    // process does not reach it.
    if (!unnamed)
        arguments << "named";
    const HelperRun run = runHelper(arguments);
    // The helper must have died by the signal. If it ends normally it prints "not killed" with its
    // code, and that output becomes the message of this check.
    QVERIFY2(!run.normalExit, run.out.constData());

    QCOMPARE(readAll(archive), oldBytes);
    QStringList entries = folderEntries();
    QVERIFY(entries.removeOne("k.kvn"));
    if (unnamed) {
        QCOMPARE(entries, QStringList());
    } else {
        // Where a name must exist, it is hidden and says whose it is; the next save of the
        // archive removes it.
        QCOMPARE(entries.size(), 1);
        QVERIFY2(entries.first().startsWith(".k.kvn.tmp-"), qPrintable(entries.first()));
        // The next save succeeds with the leftover lying beside the archive, and afterwards the
        // archive is the only file there.
        QCOMPARE(ArchiveFile::Write(archive, "pw", "the next text", m_random).code, ArchiveFile::Code::Ok);
        QCOMPARE(folderEntries(), QStringList("k.kvn"));
    }
#else
    QSKIP("needs POSIX signals");
#endif
}

void TestStore::fileStampTellsChangesFromLookAlikes_data()
{
    QTest::addColumn<QString>("times");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected");
    const int none = int(FileStamp::Change::None);
    const int changed = int(FileStamp::Change::Changed);
    const int deleted = int(FileStamp::Change::Deleted);
    // "settled": written an hour ago, with nanoseconds; "just written": now; "whole seconds": as
    // a file system that keeps no part of a second records it.
    for (const char *times : {"settled", "just written", "whole seconds"}) {
        // Names the row after both the state of the time and the action, such as "settled,
        // touched, same bytes", and passes both on as text for the test to act on.
        const auto row = [times](const char *action, int expected) {
            QTest::addRow("%s, %s", times, action) << QString::fromLatin1(times) << QString::fromLatin1(action) << expected;
        };
        row("nothing", none);
        row("mode changed", none);
        row("owner set to the same owner", none);
        row("hard link made", none);
        row("hard link made and removed", none);
        // The bytes are equal but the modification time has moved, and that counts as a change.
        // The rows above it move the status-change time alone, and those do not.
        row("touched, same bytes", changed);
        row("rewritten in place, same size", changed);
        row("another file renamed over it", changed);
        row("deleted", deleted);
        row("renamed away", deleted);
        row("deleted and written again with the same bytes", changed);
    }
    // Where the time cannot tell two writes apart, the bytes do.
    for (const char *times : {"just written", "whole seconds"})
        QTest::addRow("%s, rewritten in place with its time put back", times)
            << QString::fromLatin1(times) << QStringLiteral("rewritten in place, time put back") << changed;
    // A stamp of a missing file is valid. It reports no change while the file stays away and a
    // change, not a deletion, once one appears.
    QTest::newRow("no file, none appears") << QStringLiteral("no file") << QStringLiteral("nothing") << none;
    QTest::newRow("no file, one appears") << QStringLiteral("no file") << QStringLiteral("written") << changed;
}

void TestStore::fileStampTellsChangesFromLookAlikes()
{
#if defined(Q_OS_UNIX)
    QFETCH(QString, times);
    QFETCH(QString, action);
    QFETCH(int, expected);
    const QString file = path(QStringLiteral("A.kvn"));
    const QByteArray native = QFile::encodeName(file);
    const QByteArray content("0123456789abcdef");
    if (times != QLatin1String("no file")) {
        QVERIFY(writeAll(file, content));
        // Starts from a known mode, so that the later change to 0640 is a real one whatever the
        // umask was.
        QVERIFY(::chmod(native.constData(), 0600) == 0);
        // An hour back is well clear of the time of the stamp. The nanoseconds are not zero, which
        // tells this state from the one with whole seconds.
        const qint64 hourAgo = QDateTime::currentSecsSinceEpoch() - 3600;
        struct timespec set[2] = {{hourAgo, 123456789}, {hourAgo, 123456789}};
        if (times == QLatin1String("whole seconds"))
            set[0].tv_nsec = set[1].tv_nsec = 0;
        if (times != QLatin1String("just written"))
            QVERIFY(::utimensat(AT_FDCWD, native.constData(), set, 0) == 0);
    }
    const auto statusOf = [&native] {
        // Zeroed first, so a missing file gives zeros and not random values when stat fails; the
        // rows that delete the file do reach this.
        struct stat status {};
        ::stat(native.constData(), &status);
        return status;
    };
    // Taken before the stamp and before the action. It serves to put the times back and to show
    // that the status-change time has moved.
    const struct stat before = statusOf();
    const FileStamp stamp = FileStamp::Of(file);
    // Every look-alike below moves the status-change time: the clock must tick in between.
    QTest::qSleep(20);

    const QString other = path(QStringLiteral("other.kvn"));
    if (action == QLatin1String("mode changed")) {
        QVERIFY(::chmod(native.constData(), 0640) == 0);
    } else if (action == QLatin1String("owner set to the same owner")) {
        // Sets what is already set, which needs no special rights, yet the system may still record
        // it as a change of status.
        QVERIFY(::chown(native.constData(), ::getuid(), ::getgid()) == 0);
    } else if (action == QLatin1String("hard link made")) {
        QVERIFY(::link(native.constData(), QFile::encodeName(other).constData()) == 0);
    } else if (action == QLatin1String("hard link made and removed")) {
        QVERIFY(::link(native.constData(), QFile::encodeName(other).constData()) == 0);
        QVERIFY(QFile::remove(other));
    } else if (action == QLatin1String("touched, same bytes")) {
        QVERIFY(::utimensat(AT_FDCWD, native.constData(), nullptr, 0) == 0);
    } else if (action.startsWith(QLatin1String("rewritten in place"))) {
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadWrite));
        // Replaces one byte inside the file, the '3', by 'X'. Size and inode stay as they were, so
        // only time and bytes can give it away.
        QVERIFY(in.seek(3));
        QCOMPARE(in.write("X"), qint64(1));
        // Closed before the time is put back: bytes still in the buffer would otherwise be written
        // later and set a new time.
        in.close();
        if (action.endsWith(QLatin1String("time put back"))) {
            // Access and modification time can be set by hand, the status-change time cannot. With
            // the modification time as before, the stamp must find the change by the bytes.
            const struct timespec set[2] = {before.st_atim, before.st_mtim};
            QVERIFY(::utimensat(AT_FDCWD, native.constData(), set, 0) == 0);
        }
    } else if (action == QLatin1String("another file renamed over it")) {
        QVERIFY(writeAll(other, content));
        // The same 16 bytes under the same name, but another file with a new inode. It counts as
        // changed although reading it would show no difference.
        QVERIFY(::rename(QFile::encodeName(other).constData(), native.constData()) == 0);
    } else if (action == QLatin1String("deleted")) {
        QVERIFY(QFile::remove(file));
    } else if (action == QLatin1String("renamed away")) {
        QVERIFY(QFile::rename(file, other));
    } else if (action == QLatin1String("deleted and written again with the same bytes")) {
        QVERIFY(QFile::remove(file));
        QVERIFY(writeAll(file, content));
    } else if (action == QLatin1String("written")) {
        QVERIFY(writeAll(file, content));
    }

    const struct stat after = statusOf();
    if (expected == int(FileStamp::Change::None) && action != QLatin1String("nothing")) {
        // A real look-alike: only the status-change time moved, not one byte.
        QVERIFY(after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec);
        QCOMPARE(readAll(file), content);
    }
    QCOMPARE(int(stamp.ChangeAt(file)), expected);
    // The short question must agree with the detailed one: a deletion counts as a change here too.
    QCOMPARE(stamp.ChangedAt(file), expected != int(FileStamp::Change::None));
    // The file as it is now is no change from itself.
    QCOMPARE(int(FileStamp::Of(file).ChangeAt(file)), int(FileStamp::Change::None));
#else
    QSKIP("file identity and status-change times are those of POSIX");
#endif
}

void TestStore::fileStampOfWriteIsThatOfTheFile_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("replaces");     // an archive is there already
    QTest::addColumn<bool>("throughLink");  // saved by way of a symbolic link to the archive
    QTest::addColumn<bool>("namedScratch"); // the scratch file has a name, as on systems without unnamed files
    const int v2 = int(ArchiveFile::FormatVersion::V2);
    const int v3 = int(ArchiveFile::FormatVersion::V3);
    // 1 MiB and 7 bytes, so the last block is a short one. The pattern repeats after 23 bytes,
    // which does not divide the block size, so blocks that are swapped or taken twice give another
    // hash.
    QByteArray large(1024 * 1024 + 7, Qt::Uninitialized); // more than one block of the check's read
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char('a' + i % 23);
    QTest::newRow("version 2, new") << v2 << QByteArray("text") << false << false << false;
    QTest::newRow("version 2, replaced") << v2 << QByteArray("text") << true << false << false;
    QTest::newRow("version 2, empty text") << v2 << QByteArray() << true << false << false;
    QTest::newRow("version 3, replaced") << v3 << QByteArray("text") << true << false << false;
    QTest::newRow("version 3, 1 MB") << v3 << large << true << false << false;
    QTest::newRow("version 2, through a link") << v2 << QByteArray("text") << true << true << false;
    QTest::newRow("version 2, named scratch file") << v2 << large << true << false << true;
}

void TestStore::fileStampOfWriteIsThatOfTheFile()
{
    QFETCH(int, version);
    QFETCH(QByteArray, text);
    QFETCH(bool, replaces);
    QFETCH(bool, throughLink);
    QFETCH(bool, namedScratch);
    const QString file = path(QStringLiteral("A.kvn"));
    QString saved = file;
    // Written first and with another length, so a stamp taken of the old file would not match the
    // new one.
    if (replaces)
        QCOMPARE(ArchiveFile::Write(file, "pw", "older text", m_random).code, ArchiveFile::Code::Ok);
    if (throughLink) {
        saved = path(QStringLiteral("link.kvn"));
        // The save goes through the link, and so do the stamps below; they must describe the
        // archive and not the link.
        QVERIFY(QFile::link(file, saved));
    }
    ArchiveFile::SetUnnamedScratchFiles(!namedScratch);

    // Asks the save for the hash of the bytes it writes. The stamp can then be made without
    // reading the file again.
    const ArchiveFile::WriteResult written =
        ArchiveFile::Write(saved, "pw", text, m_random, ArchiveFile::FormatVersion(version), ArchiveFile::StampHash::Take);
    QCOMPARE(written.code, ArchiveFile::Code::Ok);
    // A caller that does not stamp the file gets no hash and pays for none.
    QVERIFY(ArchiveFile::Write(path(QStringLiteral("other.kvn")), "pw", text, m_random).contentHash.isEmpty());
    // Built from the file's status and the hash the save returned, and compared below with a stamp
    // that reads the file itself. Members are compared one by one so that a failure names the one
    // that differs.
    const FileStamp stamp = FileStamp::OfWritten(saved, written.contentHash);
    const FileStamp read = FileStamp::Of(saved);
    // Just written: the time cannot tell a second write apart, so both keep the bytes' hash.
    QVERIFY(!read.contentHash.isEmpty());
    QCOMPARE(stamp.exists, read.exists);
    QCOMPARE(stamp.device, read.device);
    QCOMPARE(stamp.inode, read.inode);
    QCOMPARE(stamp.size, read.size);
    QCOMPARE(stamp.modifiedNs, read.modifiedNs);
    QCOMPARE(stamp.contentHash, read.contentHash);
    // The hash covers the file as it lies on disk, with header, filler and enciphered text, and
    // not the text that was saved.
    QCOMPARE(written.contentHash, QCryptographicHash::hash(readAll(file), QCryptographicHash::Blake2b_256));
    QCOMPARE(int(stamp.ChangeAt(saved)), int(FileStamp::Change::None));

#if defined(Q_OS_UNIX)
    // Another write of the same size whose time is put back is told by the bytes alone.
    const QByteArray native = QFile::encodeName(file);
    struct stat before {};
    QVERIFY(::stat(native.constData(), &before) == 0);
    {
        // The block closes the file before the time is put back below; a write still waiting in
        // the buffer would move the time again.
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadWrite));
        QVERIFY(in.seek(in.size() - 1));
        char last = 0;
        QVERIFY(in.getChar(&last));
        QVERIFY(in.seek(in.size() - 1));
        // Flips the lowest bit of the last byte, which is certain to change it, and leaves the
        // size alone.
        QVERIFY(in.putChar(char(last ^ 1)));
    }
    const struct timespec set[2] = {before.st_atim, before.st_mtim};
    QVERIFY(::utimensat(AT_FDCWD, native.constData(), set, 0) == 0);
    // Time and size are shown to be equal to the stamp's, so the change found in the last line can
    // come only from the hash.
    QCOMPARE(FileStamp::StatusOf(saved).modifiedNs, stamp.modifiedNs);
    QCOMPARE(FileStamp::StatusOf(saved).size, stamp.size);
    QCOMPARE(int(stamp.ChangeAt(saved)), int(FileStamp::Change::Changed));
#endif
}

void TestStore::leftoverScratchFilesAreRemoved_data()
{
    QTest::addColumn<QString>("cleaner"); // "next save": a save of k.kvn; "start": the program's start
    QTest::addColumn<QString>("name");    // the file planted beside k.kvn
    QTest::addColumn<QString>("kind");    // "file", "link" (to a file outside), "other owner"
    QTest::addColumn<bool>("lockHeld");   // another process holds the folder's writer lock
    QTest::addColumn<bool>("removed");

    // The pattern a cleaner goes by: a dot, the archive's name, ".tmp-" and six characters. Each
    // foreign name below breaks it in one way: capitals, seven or four characters, no leading dot,
    // "temp", something added behind, or another extension. All of these must stay.
    const QString own = QStringLiteral(".k.kvn.tmp-a1b2c3");
    const QString file = QStringLiteral("file");
    for (const char *cleaner : {"next save", "start"}) {
        const QString c = QString::fromLatin1(cleaner);
        // The cleaner's name goes in front of each row's name, since the same cases run for both
        // and would be indistinguishable in the output.
        const QByteArray tag = c.toLatin1();
        QTest::newRow(tag + ": a killed save's scratch file") << c << own << file << false << true;
        // While another process holds the folder's lock the file may belong to a save in progress,
        // so it is left for a later cleaning.
        QTest::newRow(tag + ": not while a writer holds the folder") << c << own << file << true << false;
        // A scratch file is a plain file. A link of that name was made by something else, so
        // neither it nor the file it points to may go.
        QTest::newRow(tag + ": a link of that name") << c << own << QStringLiteral("link") << false << false;
        QTest::newRow(tag + ": another user's file") << c << own << QStringLiteral("other owner") << false << false;
        for (const char *foreign : {".k.kvn.tmp-A1B2C3", ".k.kvn.tmp-a1b2c3d", ".k.kvn.tmp-a1b2", "k.kvn.tmp-a1b2c3",
                                    ".k.kvn.temp-a1b2c3", ".k.kvn.tmp-a1b2c3.bak", ".k.txt.tmp-a1b2c3"})
            QTest::newRow(tag + ": a foreign name, " + foreign)
                << c << QString::fromLatin1(foreign) << file << false << false;
    }
    // The next save of an archive clears what saves of that archive left; the start, those of any.
    const QString save = QStringLiteral("next save");
    const QString start = QStringLiteral("start");
    // The same name is left by one cleaner and removed by the other: a save goes by its own
    // archive's name, the start by the pattern alone.
    QTest::newRow("next save: another archive's") << save << QStringLiteral(".other.kvn.tmp-a1b2c3") << file << false << false;
    QTest::newRow("start: another archive's") << start << QStringLiteral(".other.kvn.tmp-a1b2c3") << file << false << true;
    QTest::newRow("start: an archive named in capitals") << start << QStringLiteral(".K.KVN.tmp-a1b2c3") << file << false << true;
}

void TestStore::leftoverScratchFilesAreRemoved()
{
#if defined(Q_OS_UNIX)
    QFETCH(QString, cleaner);
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, lockHeld);
    QFETCH(bool, removed);
    if (kind == QLatin1String("other owner") && ::geteuid() != 0)
        QSKIP("giving a file to another user needs root");

    const QString archive = path("k.kvn");
    QVERIFY(writeArchiveFile(archive, "the old text", "pw"));
    const QString planted = path(name);
    // A folder of its own as target of the planted link, out of reach of a cleaning that keeps to
    // the archive's folder.
    QTemporaryDir outside;
    const QString outsideFile = QDir(outside.path()).filePath("kept.kvn");
    QVERIFY(writeArchiveFile(outsideFile, "a complete copy", "pw"));
    if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(outsideFile, planted));
    } else {
        QVERIFY(writeArchiveFile(planted, "a complete copy", "pw"));
        if (kind == QLatin1String("other owner"))
            QCOMPARE(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
    }

    // Declared outside the condition so that the process, and with it the lock, lives until after
    // the cleaning.
    QProcess holder;
    if (lockHeld) {
        holder.start(testProgram(QStringLiteral("store_helper")), {"hold-lock", m_dir->path()});
        QVERIFY(holder.waitForStarted());
        QVERIFY(holder.waitForReadyRead(10000));
        // Waits for the helper's own word that it has the lock. Without it the cleaning could run
        // first and remove the file, and the row would fail now and then.
        QCOMPARE(holder.readLine(), QByteArray("held\n"));
    }
    if (cleaner == QLatin1String("next save"))
        QCOMPARE(ArchiveFile::Write(archive, "pw", "the new text", m_random).code, ArchiveFile::Code::Ok);
    else
        ZipBackup::FinishInterruptedRestore(m_dir->path());
    if (lockHeld) {
        // The helper reads its input until it ends; closing it lets the helper return and give up
        // the lock. Waiting for that keeps it from working in the folder while the row's folder is
        // deleted.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
    }

    // exists() follows a link and says no when the target is gone. Asking for the link as well
    // keeps a dangling one from passing as removed.
    QCOMPARE(QFileInfo(planted).exists() || QFileInfo(planted).isSymLink(), !removed);
    QCOMPARE(ArchiveFile::Read(outsideFile, "pw").text, QByteArray("a complete copy"));
    // The save itself must succeed in all rows, also while the lock is held elsewhere or a foreign
    // file stays behind.
    if (cleaner == QLatin1String("next save"))
        QCOMPARE(ArchiveFile::Read(archive, "pw").text, QByteArray("the new text"));
#else
    QSKIP("needs POSIX owners and locks");
#endif
}

void TestStore::processHardening()
{
#if defined(Q_OS_LINUX)
    // Run in a helper because the settings bind the whole process and would also rule the rest of
    // these tests.
    HelperRun run = runHelper({"hardening"});
    QVERIFY(run.normalExit);
    QCOMPARE(run.out, QByteArray("dumpable=0 core=0\n"));

    // A file-size limit gives the save's write error, with its cause, instead of SIGXFSZ.
    run = runHelper({"save-past-size-limit", path("limited.kvn")});
    // The helper leaves SIGXFSZ to the settings under test and, unlike
    // saveCannotGrowPastFileLimit, does not ignore it itself. If they did not deal with it, the
    // signal would end the helper and normalExit would be false.
    QVERIFY2(run.normalExit, "killed by the file-size limit");
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith("code=103 "), run.out.constData());
    QVERIFY2(run.out.contains(qt_error_string(EFBIG).toLocal8Bit()), run.out.constData());
    // The save was a first one, so after its failure the folder must be empty: neither a partial
    // archive nor a scratch file.
    QCOMPARE(folderEntries(), QStringList());

    // Where the system refuses both settings, the process says so on standard error, naming
    // each call that failed, and runs on.
    run = runHelper({"hardening-refused"});
    QVERIFY(run.normalExit);
    // The helper ends with 3 when it cannot install its filter, so there is no refusal to observe
    // and the test is skipped, not failed.
    if (run.exitCode == 3)
        QSKIP("no seccomp filter here");
    QCOMPARE(run.out, QByteArray("ran on\n"));
    // Both calls are refused and both must be named. A process that stopped after the first
    // failure would print one line only.
    QVERIFY2(run.err.contains("core dumps could not be turned off (setrlimit: "), run.err.constData());
    QVERIFY2(run.err.contains("core dumps could not be turned off (prctl: "), run.err.constData());
#else
    QSKIP("checks Linux process settings");
#endif
}

// ---- Version 3 --------------------------------------------------------------------------

// A version-1 archive of `text`: the layout of version 2 with another byte after the name
// and no marker.
QByteArray version1Archive(const QByteArray &text, const QByteArray &password)
{
    Layout layout;
    layout.magic[15] = '1';
    layout.text = text;
    layout.password = password;
    layout.marker = false;
    return layout.bytes();
}

void TestStore::archiveKeyKeepsItsOwnBytes_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::newRow("a password") << QByteArray("correct horse");
    QTest::newRow("no password: the default key") << QByteArray();
    // The length is given because the bytes hold a zero; taken as a C string the password would
    // end after the first letter.
    QTest::newRow("bytes with zeros and high bits") << QByteArray("a\0b\xff\x80", 5);
}

void TestStore::archiveKeyKeepsItsOwnBytes()
{
    QFETCH(QByteArray, password);
    const ArchiveKey key(password);
    QCOMPARE(key.PasswordBytes(), password);
    QCOMPARE(key.IsDefault(), password.isEmpty());
    // Without a password the derivation gets the default key, while PasswordBytes stays empty. The
    // key thus still knows that no password was given.
    QCOMPARE(key.DerivationInput(), password.isEmpty() ? DefaultKey() : password);
    // Its own copy: wiping it when it goes leaves the caller's bytes and other keys alone.
    if (!password.isEmpty())
        QVERIFY(key.PasswordBytes().constData() != password.constData());
    // Copies are equal in value but hold separate memory, as the pointers below show. Sharing
    // would let the wipe of one key destroy the other.
    ArchiveKey copy(key);
    QVERIFY(copy == key);
    if (!password.isEmpty())
        QVERIFY(copy.PasswordBytes().constData() != key.PasswordBytes().constData());
    ArchiveKey assigned;
    assigned = copy;
    QVERIFY(assigned == key);
    const ArchiveKey moved(std::move(copy));
    QVERIFY(moved == key);
    // Moving leaves nothing of the password behind in the source.
    QVERIFY(copy.IsDefault()); // NOLINT(bugprone-use-after-move): a moved-from key is the default key
    QVERIFY(ArchiveKey(password + 'x') != key);
    if (!password.isEmpty()) {
        // Same length and one bit apart in the first byte, so a comparison by length or by the
        // later bytes alone would be caught.
        QByteArray other = password;
        other[0] = char(other.at(0) ^ 1);
        QVERIFY(ArchiveKey(other) != key);
    }
    // A typed password becomes the same key as its 8-bit bytes.
    QCOMPARE(ArchiveKey::FromText(QString::fromLocal8Bit(password)), ArchiveKey(QString::fromLocal8Bit(password).toLocal8Bit()));
    // Both open the same archive.
    QCOMPARE(ArchiveFile::Write(path("a.kvn"), key, "text", m_random).code, ArchiveFile::Code::Ok);
    // Written with the original key and read with the moved one, so the bytes survived the copying
    // and moving in usable form.
    QCOMPARE(ArchiveFile::Read(path("a.kvn"), moved).text, QByteArray("text"));
}

void TestStore::headerNamesTheOldLayout_data()
{
    QTest::addColumn<bool>("version2");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("version 2") << true << QByteArray("the notes\r\nsecond line");
    QTest::newRow("version 2, empty") << true << QByteArray();
    QTest::newRow("version 1") << false << QByteArray("old notes");
}

void TestStore::headerNamesTheOldLayout()
{
    QFETCH(bool, version2);
    QFETCH(QByteArray, text);
    const QString archive = path("a.kvn");
    QVERIFY(version2 ? writeArchiveFile(archive, text, "pw") : writeVersion1ArchiveFile(archive, text, "pw"));
    // No password is given: the figures of this layout can be had from the header and the file's
    // size alone.
    const ArchiveFile::HeaderInfo header = ArchiveFile::ReadHeader(archive);
    QCOMPARE(header.code, ArchiveFile::Code::Ok);
    QCOMPARE(header.formatVersion, version2 ? ArchiveFile::FormatVersion::V2 : ArchiveFile::FormatVersion::V1);
    QCOMPARE(header.headerLength, 31);
    QCOMPARE(header.textOffset, qint64(31 + header.fillerLength));
    QCOMPARE(header.markerLength, version2 ? 6 : 0);
    // Text and marker take no more room enciphered than plain, so the offsets simply add up. For
    // the 22 bytes of the first row the tail begins 28 bytes after the start of the text.
    QCOMPARE(header.tailOffset, header.textOffset + text.size() + header.markerLength);
    QVERIFY(header.tailOffset <= header.fileSize);
    const QByteArray bytes = readAll(archive);
    // The text and the marker are where the figures say: they decipher under the password.
    QByteArray body = bytes.mid(header.textOffset, text.size());
    // Deciphered in place with the two-byte password; for the empty text the length is 0 and
    // nothing is touched.
    Rc4Crypt(reinterpret_cast<unsigned char *>(body.data()), size_t(body.size()),
             reinterpret_cast<const unsigned char *>("pw"), 2);
    QCOMPARE(body, text);
    if (version2) {
        // The marker lies directly before the tail. It is deciphered by a call of its own, as its
        // key stream begins anew and does not continue that of the text.
        QByteArray marker = bytes.mid(header.tailOffset - header.markerLength, header.markerLength);
        Rc4Crypt(reinterpret_cast<unsigned char *>(marker.data()), size_t(marker.size()),
                 reinterpret_cast<const unsigned char *>("pw"), 2);
        QCOMPARE(marker, QByteArray(reinterpret_cast<const char *>(FormatConstants::kCheckMarker), 6));
    }
}

void TestStore::v3RoundTripsAndConversions_data()
{
    QTest::addColumn<int>("from"); // the version the archive has first (1: written by hand)
    QTest::addColumn<int>("to");   // the version it is saved in next
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("password");
    QRandomGenerator generator(3);
    QByteArray binary(1 << 20, Qt::Uninitialized);
    for (char &c : binary)
        c = char(generator.bounded(256));
    const QByteArray notes = "Bank\r\nIBAN 1234\r\n";
    QTest::newRow("3 to 3") << 3 << 3 << notes << QByteArray("pw");
    QTest::newRow("2 to 3") << 2 << 3 << notes << QByteArray("pässwörd");
    QTest::newRow("3 to 2") << 3 << 2 << notes << QByteArray("pw");
    QTest::newRow("1 to 3") << 1 << 3 << notes << QByteArray("pw");
    QTest::newRow("3, empty text") << 3 << 3 << QByteArray() << QByteArray("pw");
    // With an empty password the archive goes from version 3 to 2 under the default key, so both
    // formats must take the same key for it.
    QTest::newRow("3, no password (default key)") << 3 << 2 << notes << QByteArray();
    QTest::newRow("3, 1 MiB of any bytes") << 3 << 3 << binary << QByteArray(300, 'p');
}

void TestStore::v3RoundTripsAndConversions()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, password);
    const QString archive = path("a.kvn");
    // Built by hand from Layout, without the writer under test.
    if (from == 1)
        QVERIFY(writeAll(archive, version1Archive(text, password)));
    else
        QCOMPARE(ArchiveFile::Write(archive, password, text, m_random, ArchiveFile::FormatFromNumber(from)).code, ArchiveFile::Code::Ok);
    ArchiveFile::ReadResult first = ArchiveFile::Read(archive, password);
    QCOMPARE(first.code, ArchiveFile::Code::Ok);
    QCOMPARE(first.formatVersion, ArchiveFile::FormatFromNumber(from));
    QCOMPARE(first.text, text);

    // Saves the text just read and not the row's own, as the program does when it converts an
    // archive.
    QCOMPARE(ArchiveFile::Write(archive, password, first.text, m_random, ArchiveFile::FormatFromNumber(to)).code, ArchiveFile::Code::Ok);
    ArchiveFile::ClearKeyCache(); // the read derives its own keys
    const ArchiveFile::ReadResult second = ArchiveFile::Read(archive, password);
    QCOMPARE(second.code, ArchiveFile::Code::Ok);
    QCOMPARE(second.formatVersion, ArchiveFile::FormatFromNumber(to));
    // Holds for the archive that began as version 1 too: after the conversion its password can be
    // checked.
    QVERIFY(second.ChecksPassword());
    QCOMPARE(second.text, text);
    // The room of zero bytes behind the text is there for version 3 as well.
    QCOMPARE(QByteArray(second.text.constData() + second.text.size(), 10), QByteArray(10, '\0'));
    QCOMPARE(ArchiveFile::ReadHeader(archive).formatVersion, ArchiveFile::FormatFromNumber(to));
    QCOMPARE(folderEntries(), QStringList("a.kvn"));
    // Any other password is refused as a wrong one.
    QCOMPARE(ArchiveFile::Read(archive, password + "x").code, ArchiveFile::Code::WrongPassword);
}

void TestStore::v3FileLayout()
{
    const QByteArray text = "Account 1234\r\n";
    QCOMPARE(ArchiveFile::Write(path("a.kvn"), "pw", text, m_random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    QCOMPARE(ArchiveFile::Write(path("b.kvn"), "pw", text, m_random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    const QByteArray a = readAll(path("a.kvn"));
    const QByteArray b = readAll(path("b.kvn"));
    // A header of 100 bytes, the text at its own length and a tag of 16 bytes: 100 + 14 + 16 =
    // 130. Version 3 has no filler, so the size follows from the text.
    QCOMPARE(a.size(), 100 + text.size() + 16);
    // Magic and version, Argon2id and XChaCha20-Poly1305, reserved, 1 pass, 8 KiB.
    QCOMPARE(a.left(28).toHex(), QByteArray("544553534156454c4452494d4f4f5203010100000100000008000000"));
    // The second archive of the folder takes the first one's salt, and a nonce of its own.
    QCOMPARE(b.mid(28, 16), a.mid(28, 16));
    // The salt takes 16 bytes at 28 and the nonce 24 bytes at 44. Equal salts mean equal keys
    // under one password, and with equal keys the nonce must differ, as two texts under one key
    // and nonce could be worked out from each other.
    QVERIFY(b.mid(44, 24) != a.mid(44, 24));
    QCOMPARE(ArchiveFile::SaltForNewArchive(m_dir->path(), "pw").salt, a.mid(28, 16));
    QCOMPARE(ArchiveFile::SaltForNewArchive(m_dir->path(), "pw").kdf, kFastKdf);
    // Readers of versions 1 and 2 refuse the file: it does not start with their name.
    QVERIFY(!a.startsWith("Tessaveldrimoor"));

    const ArchiveFile::HeaderInfo header = ArchiveFile::ReadHeader(path("a.kvn"));
    QCOMPARE(header.code, ArchiveFile::Code::Ok);
    QCOMPARE(header.formatVersion, ArchiveFile::FormatVersion::V3);
    QCOMPARE(header.kdf, kFastKdf);
    QCOMPARE(header.salt, a.mid(28, 16));
    QCOMPARE(header.textLength, int(text.size()));

    // A folder without version-3 archives gives a new random salt each time.
    QTemporaryDir other;
    // A version-2 archive has no salt to lend, so the folder counts as one without any.
    QCOMPARE(ArchiveFile::Write(other.filePath("v2.kvn"), "pw", text, m_random).code, ArchiveFile::Code::Ok);
    const ArchiveFile::KdfSalt fresh = ArchiveFile::SaltForNewArchive(other.path(), "pw");
    QCOMPARE(fresh.salt.size(), ArchiveFile::kSaltSize);
    // Asked twice, the folder gives two different salts. A salt is kept only by the archive saved
    // with it, not by the question.
    QVERIFY(fresh.salt != ArchiveFile::SaltForNewArchive(other.path(), "pw").salt);
    QCOMPARE(ArchiveFile::Write(other.filePath("c.kvn"), "pw", text, m_random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    QVERIFY(readAll(other.filePath("c.kvn")).mid(28, 16) != a.mid(28, 16));
}

void TestStore::v3TestVector()
{
    // Written by the reference reader's encrypt from the layout document; read here with
    // the real key-derivation costs.
    const QString archive = path("vector.kvn");
    // The bytes come from outside the writer, so an error made alike in writing and reading would
    // show here and not in the round trips.
    QVERIFY(writeAll(archive, unhex(kVectorHex)));
    const ArchiveFile::ReadResult result = ArchiveFile::Read(archive, "correct horse");
    QCOMPARE(result.code, ArchiveFile::Code::Ok);
    QCOMPARE(result.formatVersion, ArchiveFile::FormatVersion::V3);
    QCOMPARE(result.text, QByteArray("Bank\r\nIBAN 1234\r\n"));
    // Written with the costs version 3 had first: readers still take them.
    QCOMPARE(ArchiveFile::ReadHeader(archive).kdf, (ArchiveFile::KdfParams{2, 64 * 1024}));
}

void TestStore::v3WrongPasswordAgainstDamage()
{
    const QByteArray text = "PIN 0000\r\n";
    const QString archive = path("small.kvn");
    QCOMPARE(ArchiveFile::Write(archive, "pw", text, m_random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    const QByteArray good = readAll(archive);
    QCOMPARE(ArchiveFile::Read(archive, "wrong").code, ArchiveFile::Code::WrongPassword);

    // Fixed part up to 28, salt to 44, nonce to 68 and the header check to 100; the enciphered
    // text and its tag follow. The ranges of expected codes below go by these places.
    constexpr int kHeaderSize = 100;
    const QString damaged = path("damaged.kvn");
    // Writes the bytes, reads them with the right password and gives the code as a number. -1
    // means that a file could not be written or opened and -2 that the two checks disagree;
    // neither is an archive code, so either one fails the comparison.
    auto readDamaged = [&](const QByteArray &bytes) {
        if (!writeAll(damaged, bytes))
            return -1;
        const ArchiveFile::ReadResult result = ArchiveFile::Read(damaged, "pw");
        QFile file(damaged);
        // The check without a password never passes what the reader refuses before it.
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        const ArchiveFile::Code structure = ArchiveFile::CheckStructure(file);
        // The check without a password may pass a file that the read refuses later, as it cannot
        // test keys. If it does refuse, it must be with the same code as the read.
        if (structure != ArchiveFile::Code::Ok && structure != result.code)
            return -2;
        return ArchiveFile::CodeNumber(result.code);
    };
    for (int at = 0; at < good.size(); ++at) {
        // The lowest bit, the highest bit and the whole byte inverted, for each of the 126 bytes
        // of the archive.
        for (const char mask : {char(0x01), char(0x80), char(0xff)}) {
            QByteArray bytes = good;
            // What a changed byte gives depends on its place. Bytes 16 to 27 are either refused as
            // values or lead to other keys; salt, nonce and check make the header check fail like
            // a wrong password; behind the header the password is already proved right, so it is
            // damage.
            bytes[at] = char(bytes.at(at) ^ mask);
            const int code = readDamaged(bytes);
            const QByteArray where = "byte " + QByteArray::number(at) + " ^ " + QByteArray::number(uchar(mask));
            // Never a silent success; damage behind a header that passed its check is damage.
            if (at < 16)
                QVERIFY2(code == ArchiveFile::CodeNumber(ArchiveFile::Code::NotArchive), where + " gave " + QByteArray::number(code));
            else if (at < 28)
                QVERIFY2(code == ArchiveFile::CodeNumber(ArchiveFile::Code::Damaged) || code == ArchiveFile::CodeNumber(ArchiveFile::Code::WrongPassword),
                         where + " gave " + QByteArray::number(code));
            else if (at < kHeaderSize)
                QVERIFY2(code == ArchiveFile::CodeNumber(ArchiveFile::Code::WrongPassword), where + " gave " + QByteArray::number(code));
            else
                QVERIFY2(code == ArchiveFile::CodeNumber(ArchiveFile::Code::Damaged), where + " gave " + QByteArray::number(code));
        }
    }
    // Cut anywhere, or with a byte more: never read, damage once the magic is whole.
    for (int length = 0; length < good.size(); ++length) {
        // Below 16 bytes the name is incomplete and the file is no archive. From there on a
        // missing byte is damage and not a wrong password, so the size must be judged before the
        // keys.
        const int code = readDamaged(good.left(length));
        QVERIFY2(code == ArchiveFile::CodeNumber(length < 16 ? ArchiveFile::Code::NotArchive : ArchiveFile::Code::Damaged),
                 "cut at " + QByteArray::number(length) + " gave " + QByteArray::number(code));
    }
    // A byte too many is refused as well; unlike version 2, this format has no tail that may be
    // ignored.
    QCOMPARE(readDamaged(good + 'x'), ArchiveFile::CodeNumber(ArchiveFile::Code::Damaged));
    QCOMPARE(readDamaged(good), 0);
}

void TestStore::v3ParameterLimits_data()
{
    QTest::addColumn<quint32>("ops");
    QTest::addColumn<quint32>("memoryKiB");
    QTest::addColumn<int>("code");
    // Costs beyond the limits are refused before anything is derived: 206. Within them
    // the keys are derived, and the header check (made for other costs) fails: 205.
    QTest::newRow("no pass") << 0u << 8u << 206;
    // One more than the 16 passes that the row further down gets through with.
    QTest::newRow("17 passes") << 17u << 8u << 206;
    QTest::newRow("4 KiB") << 1u << 4u << 206;
    QTest::newRow("1 GiB and 1 KiB") << 1u << (1024u * 1024u + 1u) << 206;
    QTest::newRow("4 GiB less 1 KiB") << 1u << 0xffffffffu << 206;
    // Passes and memory are each within their own limits here, but their product is not: 3 times 1
    // GiB. Elsewhere 8 passes over 256 MiB, 2 GiB in all, are accepted and 9 are refused.
    QTest::newRow("3 passes over 1 GiB: too much work") << 3u << (1024u * 1024u) << 206;
    QTest::newRow("16 passes over 8 KiB") << 16u << 8u << 205;
    QTest::newRow("1 pass over 16 KiB") << 1u << 16u << 205;
}

void TestStore::v3ParameterLimits()
{
    QFETCH(quint32, ops);
    QFETCH(quint32, memoryKiB);
    QFETCH(int, code);
    ArchiveFile::SetKdfLimitsForTesting(); // the real limits
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::ReadWrite));
    QCOMPARE(ArchiveFile::Write(buffer, "pw", "text", m_random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    QByteArray bytes = buffer.data();
    // The costs as a crafted file would give them (little-endian at offsets 20 and 24).
    for (int n = 0; n < 4; ++n) {
        // Byte n takes bits 8n to 8n + 7, so 17 passes become 17, 0, 0, 0. The header check is
        // left as written, which is why accepted costs end in 205.
        bytes[20 + n] = char(ops >> (8 * n));
        bytes[24 + n] = char(memoryKiB >> (8 * n));
    }
    QVERIFY(writeAll(path("a.kvn"), bytes));

    const int derivations = ArchiveFile::KeyDerivationCount();
    // Writing has just left the keys of this password in the cache. Emptied, a derivation that
    // does take place is sure to be counted.
    ArchiveFile::ClearKeyCache();
    const ArchiveFile::ReadResult result = ArchiveFile::Read(path("a.kvn"), "pw");
    QCOMPARE(result.code, ArchiveFile::Code(code));
    // The count and not just the code shows that refused costs are never run: a header asking for
    // 4 GiB must cost the reader nothing.
    QCOMPARE(ArchiveFile::KeyDerivationCount(), derivations + (code == 205 ? 1 : 0));
    if (code == 205)
        code = 0; // what the checks without a password say
    // The header alone is in order when the costs are within the limits, as it takes a password to
    // find the failed check. So 205 becomes 0 for the two calls that have none.
    QCOMPARE(ArchiveFile::CheckStructure(bytes.left(ArchiveFile::kStructureBytes), bytes.size()), ArchiveFile::Code(code));
    QCOMPARE(ArchiveFile::ReadHeader(path("a.kvn")).code, ArchiveFile::Code(code));
}

void TestStore::v3OneDerivationPerSalt()
{
    // Saves into one folder under one password share the salt of the archives there that
    // open with it.
    const QStringList names = {"a.kvn", "b.kvn", "c.kvn", "d.kvn"};
    for (const QString &name : names)
        QCOMPARE(ArchiveFile::Write(path(name), "pw", name.toUtf8(), m_random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    // Another password in the same folder: none opens with it, so a salt of its own.
    QCOMPARE(ArchiveFile::Write(path("other.kvn"), "other", "x", m_random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    // Taking over a salt needs an archive that opens with the password, so the two passwords in
    // this folder do not share one.
    QVERIFY(ArchiveFile::ReadHeader(path("other.kvn")).salt != ArchiveFile::ReadHeader(path("a.kvn")).salt);

    ArchiveFile::ClearKeyCache();
    const int before = ArchiveFile::KeyDerivationCount();
    // Eight reads of four files with one salt. The first derives the keys and the other seven find
    // them in the cache, which makes one derivation in all.
    for (int round = 0; round < 2; ++round) {
        for (const QString &name : names)
            QCOMPARE(ArchiveFile::Read(path(name), "pw").text, name.toUtf8());
    }
    QCOMPARE(ArchiveFile::KeyDerivationCount(), before + 1);
    // Another password and another salt: the cache must not answer for it, so the count goes up by
    // one more.
    QCOMPARE(ArchiveFile::Read(path("other.kvn"), "other").code, ArchiveFile::Code::Ok);
    QCOMPARE(ArchiveFile::KeyDerivationCount(), before + 2);

    // Emptied, the cache derives again.
    ArchiveFile::ClearKeyCache();
    QCOMPARE(ArchiveFile::Read(path("a.kvn"), "pw").code, ArchiveFile::Code::Ok);
    QCOMPARE(ArchiveFile::KeyDerivationCount(), before + 3);

    // An archive moved elsewhere carries its salt and still opens.
    QTemporaryDir elsewhere;
    // The salt is in the archive's own header, so the file needs neither its old folder nor its
    // neighbours to open.
    QVERIFY(QFile::copy(path("b.kvn"), elsewhere.filePath("b.kvn")));
    ArchiveFile::ClearKeyCache();
    QCOMPARE(ArchiveFile::Read(elsewhere.filePath("b.kvn"), "pw").text, QByteArray("b.kvn"));
}

namespace {

// A version-3 header as someone who knows no password can make it: the chosen salt and
// costs, a nonce and check of no key, and a tag's room; its time set in the future, so it
// is the newest file of its folder.
bool plantHeader(const QString &path, const QByteArray &salt, ArchiveFile::KdfParams kdf)
{
    // Nineteen bytes of name, version and fixed fields; the zero byte added next brings them to
    // 20, where the costs begin.
    QByteArray bytes = QByteArray::fromHex("544553534156454c4452494d4f4f5203010100");
    bytes += '\0';
    for (const quint32 value : {kdf.opsLimit, kdf.memoryKiB}) {
        for (int n = 0; n < 4; ++n)
            bytes += char(value >> (8 * n));
    }
    bytes += salt;
    bytes += QByteArray(24 + 32 + 16, '\x5c');
    QFile file(path);
    // 20 + 8 + 16 + 72 = 116 bytes, which is a header with a tag for an empty text. A salt of
    // another length than 16 fails this test. The time is set last, after the write, since writing
    // would set it to now.
    return bytes.size() == 116 && writeAll(path, bytes) && file.open(QIODevice::ReadWrite)
        && file.setFileTime(QDateTime::currentDateTime().addDays(30), QFileDevice::FileModificationTime);
}

} // namespace

void TestStore::v3SaltOnlyFromAnArchiveThatOpens_data()
{
    QTest::addColumn<QString>("beside");    // what the folder holds besides the planted header
    QTest::addColumn<bool>("alreadyOpened"); // the archive beside it was read in this run
    QTest::addColumn<QString>("saved");     // the archive saved: a new one, or the one beside
    QTest::addColumn<bool>("takesSalt");    // the save takes the salt of the archive beside
    QTest::newRow("planted alone, new archive") << "" << false << "new.kvn" << false;
    QTest::newRow("an archive of the password, new archive") << "pw" << false << "new.kvn" << true;
    QTest::newRow("an archive of the password opened, new archive") << "pw" << true << "new.kvn" << true;
    QTest::newRow("an archive of the password saved again") << "pw" << true << "mine.kvn" << true;
    QTest::newRow("an archive of another password, new archive") << "other" << false << "new.kvn" << false;
    QTest::newRow("an archive of another password opened") << "other" << true << "new.kvn" << false;
}

void TestStore::v3SaltOnlyFromAnArchiveThatOpens()
{
    QFETCH(QString, beside);
    QFETCH(bool, alreadyOpened);
    QFETCH(QString, saved);
    QFETCH(bool, takesSalt);
    // Its own costs differ from those new salts get: a save never takes them from it.
    const QByteArray plantedSalt(16, '\xaa');
    const ArchiveFile::KdfParams plantedKdf{2, 16};
    // More memory than kFastKdf, so its salt is good enough to be taken over, and different from
    // both other costs, so the header saved shows where its costs came from.
    const ArchiveFile::KdfParams besideKdf{1, 16};
    QByteArray besideSalt;
    if (!beside.isEmpty()) {
        // In force only while the neighbour is written; afterwards new salts get the fast costs
        // again, so the two sources can be told apart.
        ArchiveFile::SetKdfParamsForTesting(besideKdf);
        QCOMPARE(ArchiveFile::Write(path("mine.kvn"), beside.toUtf8(), "mine", m_random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
        ArchiveFile::SetKdfParamsForTesting(kFastKdf);
        besideSalt = ArchiveFile::ReadHeader(path("mine.kvn")).salt;
        // Without this the keys from writing the neighbour would still be at hand, and the rows
        // where it has not been opened in this run would not differ from the others.
        ArchiveFile::ClearKeyCache();
        if (alreadyOpened)
            QCOMPARE(ArchiveFile::Read(path("mine.kvn"), beside.toUtf8()).code, ArchiveFile::Code::Ok);
    }
    QVERIFY(plantHeader(path("planted.kvn"), plantedSalt, plantedKdf));
    QCOMPARE(ArchiveFile::ReadHeader(path("planted.kvn")).code, ArchiveFile::Code::Ok); // a header any reader takes

    QCOMPARE(ArchiveFile::Write(path(saved), "pw", "saved text", m_random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    const ArchiveFile::HeaderInfo header = ArchiveFile::ReadHeader(path(saved));
    // The planted file is the newest in the folder and its header is well formed, so choosing by
    // time or by form would take it. Only the password tells it from an archive of the user's own.
    QVERIFY(header.salt != plantedSalt);
    QVERIFY(!(header.kdf == plantedKdf));
    if (takesSalt) {
        QCOMPARE(header.salt, besideSalt);
        QCOMPARE(header.kdf, besideKdf); // the costs kept with the salt
    } else {
        QVERIFY(header.salt != besideSalt);
        QCOMPARE(header.kdf, kFastKdf); // a new salt: the costs new salts get
    }
    ArchiveFile::ClearKeyCache();
    QCOMPARE(ArchiveFile::Read(path(saved), "pw").text, QByteArray("saved text"));
    // Asked directly, the folder answers the same for the password, whatever is newest.
    const ArchiveFile::KdfSalt choice = ArchiveFile::SaltForNewArchive(m_dir->path(), "pw");
    // By now the saved archive is in the folder itself. For a new salt the folder therefore gives
    // that archive's salt, and no longer a random one.
    QCOMPARE(choice.salt, header.salt);
    QCOMPARE(choice.kdf, header.kdf);
}

void TestStore::v3SaltCandidatesAreBounded()
{
    // Planted headers of many salts cost at most a few derivations per save, and never
    // their salt; the save's own derivation follows.
    for (int n = 0; n < 6; ++n)
        QVERIFY(plantHeader(path(QStringLiteral("planted%1.kvn").arg(n)), QByteArray(16, char('a' + n)), {1, 8}));
    ArchiveFile::ClearKeyCache();
    const int before = ArchiveFile::KeyDerivationCount();
    QCOMPARE(ArchiveFile::Write(path("new.kvn"), "pw", "text", m_random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    // The trials on foreign salts stop at kSaltFreshDerivations, and one more derivation makes the
    // keys for the new salt. The headers planted carry the same costs as new salts, so low costs
    // are no reason to pass them over.
    QCOMPARE(ArchiveFile::KeyDerivationCount() - before, ArchiveFile::kSaltFreshDerivations + 1);
    const QByteArray salt = ArchiveFile::ReadHeader(path("new.kvn")).salt;
    for (int n = 0; n < 6; ++n)
        QVERIFY(salt != QByteArray(16, char('a' + n)));
    // The next save of the password finds the keys of its new archive at hand: no derivation.
    const int afterFirst = ArchiveFile::KeyDerivationCount();
    QCOMPARE(ArchiveFile::Write(path("second.kvn"), "pw", "more", m_random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    // The salt and keys of the first save are still in the cache, and the folder's own archive
    // matches them, so the planted headers need not be tried again.
    QCOMPARE(ArchiveFile::KeyDerivationCount(), afterFirst);
    QCOMPARE(ArchiveFile::ReadHeader(path("second.kvn")).salt, salt);
}

void TestStore::v3WeakerCostsAreNotReused()
{
    // An archive of the password made with lower costs than new salts get now (as by an
    // older copy of the program) lends them to no save, its own included.
    const ArchiveFile::KdfParams older{1, 16};
    const ArchiveFile::KdfParams now{2, 32};
    ArchiveFile::SetKdfParamsForTesting(older);
    QCOMPARE(ArchiveFile::Write(path("old.kvn"), "pw", "old text", m_random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    const QByteArray olderSalt = ArchiveFile::ReadHeader(path("old.kvn")).salt;
    ArchiveFile::SetKdfParamsForTesting(now);
    QCOMPARE(ArchiveFile::Write(path("new.kvn"), "pw", "new text", m_random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    // Saving over the old archive must not keep its salt either, or an archive would stay at its
    // low costs for as long as it is saved.
    QCOMPARE(ArchiveFile::Write(path("old.kvn"), "pw", "old text, saved again", m_random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    for (const char *name : {"new.kvn", "old.kvn"}) {
        const ArchiveFile::HeaderInfo header = ArchiveFile::ReadHeader(path(name));
        QVERIFY2(header.salt != olderSalt, name);
        QCOMPARE(header.kdf, now);
    }
    // The two now share the new salt: one derivation opens both.
    QCOMPARE(ArchiveFile::ReadHeader(path("old.kvn")).salt, ArchiveFile::ReadHeader(path("new.kvn")).salt);
    // Puts the tests' usual costs back in place of the higher ones set above.
    ArchiveFile::SetKdfParamsForTesting(kFastKdf);
}

void TestStore::v3CalibrationFromTimes_data()
{
    QTest::addColumn<double>("onePass");  // seconds of one derivation with 1 pass over 256 MiB
    QTest::addColumn<double>("twoPasses"); // and with 2
    QTest::addColumn<quint32>("passes");
    QTest::addColumn<double>("seconds");  // the estimate for those passes
    // 8 passes over 256 MiB is all the reader's limit on work lets through.
    QTest::newRow("fast machine: capped at the limit") << 0.012 << 0.022 << 8u << 0.082;
    // One more pass takes 0.6 s, so two would already pass a second. The least is 3 all the same:
    // 0.7 + 2 * 0.6 = 1.9 s.
    QTest::newRow("slow machine: at least 3") << 0.7 << 1.3 << 3u << 1.9;
    // One more pass takes 0.15 s; 7 passes give 0.17 + 6 * 0.15 = 1.07 s.
    QTest::newRow("typical machine: about 1 s") << 0.17 << 0.32 << 7u << 1.07;
    // The difference would be negative. The estimate then takes half of the two-pass time for a
    // further pass, 0.045 s, which gives 0.1 + 7 * 0.045 = 0.415 s.
    QTest::newRow("the second pass timed faster: all of it passes") << 0.1 << 0.09 << 8u << 0.415;
    // Negative times stand for a measurement that failed. The costs are still usable, and a time
    // of 0 says that there is no estimate.
    QTest::newRow("not measured: the least, no time") << -1.0 << -1.0 << 3u << 0.0;
}

void TestStore::v3CalibrationFromTimes()
{
    QFETCH(double, onePass);
    QFETCH(double, twoPasses);
    QFETCH(quint32, passes);
    QFETCH(double, seconds);
    const ArchiveFile::KdfCalibration calibration = ArchiveFile::CalibrationFromTimes(onePass, twoPasses);
    QCOMPARE(calibration.params.opsLimit, passes);
    QCOMPARE(calibration.params.memoryKiB, 256u * 1024u);
    // A tolerance, as the sums of decimal fractions are not exact in binary.
    QVERIFY2(qAbs(calibration.secondsPerDerivation - seconds) < 1e-9,
             QByteArray::number(calibration.secondsPerDerivation, 'f', 6));
    QVERIFY(ArchiveFile::WithinLimits(calibration.params));
}

void TestStore::v3KdfSetting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("used");
    QTest::addColumn<quint32>("ops");
    QTest::addColumn<quint32>("memoryKiB");
    // Empty or refused: the costs stay what they were (here the tests' fixed ones).
    QTest::newRow("empty") << "" << true << 1u << 8u;
    QTest::newRow("passes and KiB") << "3,65536" << true << 3u << 65536u;
    QTest::newRow("with spaces") << " 2 , 16 " << true << 2u << 16u;
    QTest::newRow("beyond the passes a reader takes") << "17,8" << false << 1u << 8u;
    // 9 passes would be allowed by themselves and so would 262144 KiB, but together they are more
    // work than a reader takes. An archive written so could not be opened again.
    QTest::newRow("beyond the work a reader takes") << "9,262144" << false << 1u << 8u;
    QTest::newRow("less memory than Argon2id takes") << "1,4" << false << 1u << 8u;
    QTest::newRow("one number") << "3" << false << 1u << 8u;
    QTest::newRow("not numbers") << "three,lots" << false << 1u << 8u;
    QTest::newRow("zero") << "0,0" << false << 1u << 8u;
}

void TestStore::v3KdfSetting()
{
    QFETCH(QString, text);
    QFETCH(bool, used);
    QFETCH(quint32, ops);
    QFETCH(quint32, memoryKiB);
    // Makes sure the row starts from the tests' costs, since the refused rows are judged by these
    // being unchanged.
    QCOMPARE(ArchiveFile::CurrentKdfParams(), kFastKdf);
    QCOMPARE(ArchiveFile::UseKdfSetting(text), used);
    QCOMPARE(ArchiveFile::CurrentKdfParams(), (ArchiveFile::KdfParams{ops, memoryKiB}));
    // A setting takes the place of the measured costs; the calibration must give it back and not
    // its own result.
    QCOMPARE(ArchiveFile::CalibratedKdf().params, (ArchiveFile::KdfParams{ops, memoryKiB}));
    QCOMPARE(ArchiveFile::Write(path("a.kvn"), "pw", "text", m_random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    QCOMPARE(ArchiveFile::ReadHeader(path("a.kvn")).kdf, (ArchiveFile::KdfParams{ops, memoryKiB}));
}

void TestStore::v3RealDefaults()
{
    // The calibrated costs of this machine: 256 MiB and between 3 passes and the limit.
    ArchiveFile::SetKdfParamsForTesting();
    const ArchiveFile::KdfCalibration calibration = ArchiveFile::CalibratedKdf();
    QCOMPARE(calibration.params.memoryKiB, 256u * 1024u);
    // 3 is the least a calibration gives and 8 the most that the limit on work allows over 256
    // MiB. What lies between depends on the machine, so no exact number can be expected.
    QVERIFY2(calibration.params.opsLimit >= 3 && calibration.params.opsLimit <= 8,
             QByteArray::number(calibration.params.opsLimit));
    QVERIFY(calibration.secondsPerDerivation > 0);
    QCOMPARE(ArchiveFile::CurrentKdfParams(), calibration.params);
    QVERIFY(ArchiveFile::WithinLimits(calibration.params));
    // Asked again, it is not measured again.
    QCOMPARE(ArchiveFile::CalibratedKdf().secondsPerDerivation, calibration.secondsPerDerivation);

    const QString archive = path("real.kvn");
    QCOMPARE(ArchiveFile::Write(archive, "pw", "real costs", m_random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    QCOMPARE(ArchiveFile::ReadHeader(archive).kdf, calibration.params);
    // Makes the read derive its keys at the real costs and not find those of the write.
    ArchiveFile::ClearKeyCache();
    const ArchiveFile::ReadResult result = ArchiveFile::Read(archive, "pw");
    QCOMPARE(result.code, ArchiveFile::Code::Ok);
    QCOMPARE(result.text, QByteArray("real costs"));
}

void TestStore::v3IndependentReader()
{
    // tests/store/reference/kvn3.py implements docs/archive-format-v3.md with PyNaCl alone.
    const QString script = sourcePath(QStringLiteral("tests/store/reference/kvn3.py"));
    QProcess probe;
    // Tries the import before anything else, so that a missing module is told from a reference
    // script that fails.
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import nacl.bindings")});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        QSKIP("python3-nacl is not installed");

    // The exit code is the script's answer: 0 with the text on its output, 7 for an archive that
    // was damaged here.
    struct Case
    {
        QByteArray text;
        QByteArray password;
        bool damage;
        int exitCode;
    };
    const Case cases[] = {
        {"Bank\r\nIBAN 1234\r\n\xc3\xa8", "pässwörd", false, 0},
        {QByteArray("zero\0bytes", 10).repeated(1000), "pw", false, 0},
        {"notes", "pw", true, 7},
    };
    for (const Case &c : cases) {
        const QString archive = path("py.kvn");
        QCOMPARE(ArchiveFile::Write(archive, c.password, c.text, m_random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
        if (c.damage) {
            QByteArray bytes = readAll(archive);
            // The last byte belongs to the tag, so the header check still passes and the failure
            // comes from the text's own authentication.
            bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 1);
            QVERIFY(writeAll(archive, bytes));
        }
        QProcess python;
        // The password travels as text on the command line, and the script has to turn it into the
        // same bytes; the row with accented letters checks that both sides use UTF-8.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {script, QStringLiteral("decrypt"), archive, QString::fromUtf8(c.password)});
        QVERIFY(python.waitForFinished(60000));
        QCOMPARE(python.exitCode(), c.exitCode);
        if (c.exitCode == 0)
            QCOMPARE(python.readAllStandardOutput(), c.text);
    }
    // The reference gives the document's test vector from its inputs.
    QProcess python;
    // Salt, nonce, passes and KiB are given and nothing is random, so the output can be compared
    // with the vector byte for byte.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {script, QStringLiteral("encrypt"), QStringLiteral("correct horse"),
                  QStringLiteral("000102030405060708090a0b0c0d0e0f"),
                  QStringLiteral("404142434445464748494a4b4c4d4e4f5051525354555657"), QStringLiteral("2"),
                  QStringLiteral("65536"), QStringLiteral("Bank\r\nIBAN 1234\r\n")});
    QVERIFY(python.waitForFinished(60000));
    // trimmed() takes off the line end that the script prints after the digits.
    QCOMPARE(python.readAllStandardOutput().trimmed(), QByteArray(kVectorHex));
}

using PasswordStrength::Span;

// zxcvbn's bits for a password, roughly, and the time to guess it at a given rate of guesses
// per second; a count is allowed a range where the bits are.
void TestStore::passwordStrengthAtARate_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<double>("minBits");
    QTest::addColumn<double>("maxBits");
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("span");
    QTest::addColumn<qint64>("minCount");
    QTest::addColumn<qint64>("maxCount");
    const QString random = QStringLiteral("k8#Vq2!zR7mW@p4Lx9&T");
    // 0 bits at one guess a second give 2^-1 = 0.5 s, which is described as under a second.
    QTest::newRow("empty") << QString() << 0.0 << 0.0 << 1.0 << int(Span::UnderASecond) << 0ll << 0ll;
    // With at most 4 bits it is 2^3 / 10 = 0.8 s, still under a second at the top of the range.
    QTest::newRow("password, 10 a second") << QStringLiteral("password") << 0.0 << 4.0 << 10.0
                                            << int(Span::UnderASecond) << 0ll << 0ll;
    // 45 to 60 bits at a thousand guesses a second: 2^44 / 1000 s is 5.6 centuries.
    QTest::newRow("words with digits, 1000 a second")
        << QStringLiteral("Tr0ub4dor&3x") << 45.0 << 60.0 << 1e3 << int(Span::Centuries) << 5ll << 200000ll;
    // Even at 100 bits this is 2^99 / 1e9, about 6e20 s or 2e11 centuries, far past the million at
    // which counting ends.
    QTest::newRow("long random, a billion a second") << random << 100.0 << 160.0 << 1e9
                                                     << int(Span::BeyondMillionCenturies) << 0ll << 0ll;
    // A rate of 0 must come out as beyond counting and not as an error or a time of nothing.
    QTest::newRow("no rate at all") << random << 100.0 << 160.0 << 0.0 << int(Span::BeyondMillionCenturies) << 0ll << 0ll;
}

void TestStore::passwordStrengthAtARate()
{
    QFETCH(QString, password);
    QFETCH(double, minBits);
    QFETCH(double, maxBits);
    QFETCH(double, rate);
    QFETCH(int, span);
    QFETCH(qint64, minCount);
    QFETCH(qint64, maxCount);
    const double bits = PasswordStrength::EntropyBits(password);
    QVERIFY2(bits >= minBits && bits <= maxBits, qPrintable(QString::number(bits)));
    // On average half of the possibilities are tried before the right one, hence bits - 1 in the
    // power below.
    const double seconds = PasswordStrength::SecondsToGuess(bits, rate);
    if (rate > 0)
        QCOMPARE(seconds, std::exp2(bits - 1) / rate);
    const PasswordStrength::TimeToGuess time = PasswordStrength::Describe(seconds);
    QCOMPARE(int(time.span), span);
    QVERIFY2(time.count >= minCount && time.count <= maxCount, qPrintable(QString::number(time.count)));
}

// Each unit from one and a half of it, counts of 2 or more, and nothing beyond a million
// centuries.
void TestStore::timeToGuessInWords_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("span");
    QTest::addColumn<qint64>("count");
    constexpr double day = 86400;
    // The Julian year of 365.25 days; the rows for years and centuries meet their limits exactly
    // only if the code uses the same length.
    constexpr double year = 365.25 * day;
    QTest::newRow("nothing") << 0.0 << int(Span::UnderASecond) << 0ll;
    QTest::newRow("half a second") << 0.5 << int(Span::UnderASecond) << 0ll;
    // Comparisons with such a value are all false, so a chain of limits would let it fall through
    // to the last unit. It has to be caught and given the smallest span.
    QTest::newRow("not a number") << std::nan("") << int(Span::UnderASecond) << 0ll;
    QTest::newRow("one second") << 1.0 << int(Span::ASecond) << 0ll;
    QTest::newRow("1.4 seconds") << 1.4 << int(Span::ASecond) << 0ll;
    // 1.5 is where the count begins and it is rounded up to 2, so a count of 1 does not occur; "a
    // second" has a span of its own without a number.
    QTest::newRow("1.5 seconds") << 1.5 << int(Span::Seconds) << 2ll;
    QTest::newRow("80 seconds") << 80.0 << int(Span::Seconds) << 80ll;
    QTest::newRow("89 seconds") << 89.0 << int(Span::Seconds) << 89ll;
    // 90 s is one and a half minutes, which becomes 2 minutes, while 89 s are still counted as
    // seconds. An hour stays 60 minutes for the same reason, and hours begin at 5400 s.
    QTest::newRow("90 seconds") << 90.0 << int(Span::Minutes) << 2ll;
    QTest::newRow("one hour") << 3600.0 << int(Span::Minutes) << 60ll;
    QTest::newRow("an hour and a half") << 5400.0 << int(Span::Hours) << 2ll;
    QTest::newRow("three days") << 3 * day << int(Span::Days) << 3ll;
    QTest::newRow("a year and a half") << 1.5 * year << int(Span::Years) << 2ll;
    QTest::newRow("149 years") << 149 * year << int(Span::Years) << 149ll;
    // One and a half centuries, rounded to 2; one year less is still given in years.
    QTest::newRow("150 years") << 150 * year << int(Span::Centuries) << 2ll;
    // The last count shown. One century more moves to the span without a number, which keeps the
    // count within six digits.
    QTest::newRow("999999 centuries") << 999999 * 100 * year << int(Span::Centuries) << 999999ll;
    QTest::newRow("a million centuries") << 1e6 * 100 * year << int(Span::BeyondMillionCenturies) << 0ll;
    QTest::newRow("for ever") << HUGE_VAL << int(Span::BeyondMillionCenturies) << 0ll;
}

void TestStore::timeToGuessInWords()
{
    QFETCH(double, seconds);
    QFETCH(int, span);
    QFETCH(qint64, count);
    const PasswordStrength::TimeToGuess time = PasswordStrength::Describe(seconds);
    QCOMPARE(int(time.span), span);
    QCOMPARE(time.count, count);
}

// Version 2 is measured once per process; version 3 costs one key derivation of the costs a
// new archive gets here.
void TestStore::guessRatesOfTheVersions()
{
    const double version2 = PasswordStrength::Version2GuessesPerSecond();
    // A loose lower bound that a slow machine reaches too; finite rules out a division by a
    // measured time of zero.
    QVERIFY2(version2 > 1e3 && std::isfinite(version2), qPrintable(QString::number(version2)));
    // The exact same value shows that the second call did not measure again.
    QCOMPARE(PasswordStrength::Version2GuessesPerSecond(), version2);
    QCOMPARE(PasswordStrength::GuessesPerSecond(2), version2);
    const double perDerivation = ArchiveFile::CalibratedKdf().secondsPerDerivation;
    QVERIFY(perDerivation > 0);
    // One guess at a version-3 password costs one derivation, so the rate is one over its time.
    QCOMPARE(PasswordStrength::GuessesPerSecond(3), 1 / perDerivation);
    QVERIFY(PasswordStrength::GuessesPerSecond(3) < version2);
    QCOMPARE(PasswordStrength::ExpectedGuesses(1), 1.0);
    // 2 to the power of bits - 1: 11 bits give 2^10 = 1024, and 1 bit gives 2^0 = 1.
    QCOMPARE(PasswordStrength::ExpectedGuesses(11), 1024.0);
}

// Builds main with a core application and no window system, so the tests run without a display.
// The include behind it brings in the code generated for the class, which is needed here because
// the class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"

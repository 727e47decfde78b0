#pragma once
#include "core/store/ArchiveKey.h"

#include <functional>
#include <QByteArray>
#include <QString>

class CRandomRange;
class QIODevice;

// Reader and writer of archive files ("*.kvn"). Plain code: no window, no message box.
//
// Three versions exist. Versions 1 and 2 encipher the text with RC4 under the password
// (version 2 adds a check marker, version 1 is only read). Version 3 derives its keys from
// the password with Argon2id and a salt, and protects the text with XChaCha20-Poly1305, so
// a changed or damaged file is told apart from a wrong password (docs/archive-format-v3.md).
// Version 2 is what a save writes unless version 3 is asked for.
namespace ArchiveFile {

// The program's archive codes, as its error boxes and kvn show them; the numbers never
// change.
enum class Code : int {
    Ok = 0,
    CannotCreate = 101,  // writer: the file cannot be created
    WriteFailed = 103,   // writer: write, check or replace failed (running out of memory too)
    NoMemory = 201,      // reader: no memory for the text
    EndsInText = 202,    // reader: the file ends inside the text
    ReadError = 203,     // reader: cannot open, or a read error
    NotArchive = 204,    // reader: not an archive
    WrongPassword = 205, // reader: wrong password, or the file ends inside the marker; in
                         // version 3 a changed salt, nonce or header check ends here too
    Damaged = 206,       // reader (version 3): the text was changed or damaged (format known),
                         // or, before any password check, the header is cut short, holds
                         // identifiers no archive has or asks for costs beyond the limits
};

// The number of a code as users see it (error boxes, kvn's messages).
constexpr int CodeNumber(Code code)
{
    return static_cast<int>(code);
}

// The format an archive file is kept in. Unknown until a reader has got as far as the
// password check (or a header was read).
enum class FormatVersion : int {
    Unknown = 0,
    V1 = 1, // RC4, no check marker: any password opens it (only read)
    V2 = 2, // RC4 with the check marker
    V3 = 3, // Argon2id and XChaCha20-Poly1305
};
// The number of a format version as users see it ("Version: 3"); 0 when unknown.
constexpr int FormatNumber(FormatVersion version)
{
    return static_cast<int>(version);
}
// The format version a number names (1, 2 or 3); Unknown for any other number.
constexpr FormatVersion FormatFromNumber(int number)
{
    return number >= 1 && number <= 3 ? static_cast<FormatVersion>(number) : FormatVersion::Unknown;
}
// Whether an archive of this format checks its password (versions 2 and 3): a wrong one is
// refused instead of giving scrambled text.
constexpr bool ChecksPassword(FormatVersion version)
{
    return version == FormatVersion::V2 || version == FormatVersion::V3;
}
// The format a save writes for an archive read in `read`: version 3 stays 3, anything else
// (version 1, 2, or a new archive) becomes 2.
constexpr FormatVersion SaveVersionFor(FormatVersion read)
{
    return read == FormatVersion::V3 ? FormatVersion::V3 : FormatVersion::V2;
}

// The format a new archive gets from the setting Setup/NewArchiveFormat (its number):
// version 2 only when it says 2, version 3 for anything else.
constexpr FormatVersion NewArchiveFormatFromSetting(int setting)
{
    return setting == 2 ? FormatVersion::V2 : FormatVersion::V3;
}

inline constexpr int kSaltSize = 16; // version 3

// Argon2id costs of a version-3 archive, as its header records them.
struct KdfParams
{
    quint32 opsLimit = 0;  // passes over the memory
    quint32 memoryKiB = 0; // memory in KiB
    bool operator==(const KdfParams &other) const
    {
        return opsLimit == other.opsLimit && memoryKiB == other.memoryKiB;
    }
};
// What a reader accepts; anything else is refused as damage before any memory is taken.
// Archives written with earlier, cheaper costs (2 passes over 64 MiB) stay within them.
struct KdfLimits
{
    quint32 maxOps = 16;
    quint32 maxMemoryKiB = 1024 * 1024; // 1 GiB
    quint64 maxWork = 2ull * 1024 * 1024; // passes times KiB: 8 passes over 256 MiB
};
bool WithinLimits(const KdfParams &params);
// Whether an archive's costs are at least what a new salt gets (the fixed costs, else the
// least a calibration picks). A salt with lower costs, such as the 2 passes over 64 MiB of
// older copies of the program, is never lent to a save, and a conversion to the modern
// protection rewrites its archive.
bool CostsWorthKeeping(const KdfParams &params);

// The costs of a new version-3 salt are chosen on the machine that makes it, as other
// password managers do: 256 MiB of memory and as many passes as make one derivation take
// about one second there, at least 3 and at most what the reader's limits let 256 MiB
// have (8). On the development machine (AMD EPYC, measured with bench_v3 in a Release
// build) the calibration takes 0.43 s and gives the limit, 8 passes: one derivation takes
// 0.79 s, 1.26 guesses per second and core, 15 times the 51 ms of the 2 passes over 64 MiB
// that version 3 had first. The costs are kept with the salt: the header records them,
// and a save that reuses a salt reuses its costs.
inline constexpr quint32 kCalibratedMemoryKiB = 256 * 1024;
inline constexpr quint32 kMinCalibratedPasses = 3;
inline constexpr double kCalibrationTargetSeconds = 1.0;

struct KdfCalibration { KdfParams params; double secondsPerDerivation = 0; };
// The costs a new version-3 salt gets here and how long one derivation with them takes here.
// Measured once per process when first asked (derivations of 1 and 2 passes, 0.43 s on
// the development machine);
// fixed costs (the setting) are timed once instead. secondsPerDerivation is 0 when the
// derivation could not run (no memory for it).
KdfCalibration CalibratedKdf();
// The choice behind CalibratedKdf, from two timed derivations over kCalibratedMemoryKiB:
// one with 1 pass and one with 2 (seconds). The difference is the cost of a pass, the rest
// the fixed cost of taking and filling the memory; secondsPerDerivation is the estimate
// for the passes chosen.
KdfCalibration CalibrationFromTimes(double onePassSeconds, double twoPassSeconds);
// How long one derivation with `params` takes here, timed now with a throwaway password
// and salt: seconds, or a negative number when it cannot run (no memory for it).
double TimeOneDerivation(const KdfParams &params);
// The costs new salts get instead of calibrated ones; empty params restore the
// calibration. Costs a reader refuses are ignored: false.
bool SetNewArchiveKdf(const KdfParams &params);
// The expert setting Setup/NewArchiveKdf ("PASSES,KIB", for slow machines) as the program
// and kvn read it: fixed costs for new salts. Empty text changes nothing (calibrated
// costs); text that is not two numbers, or costs a reader refuses, are ignored: false.
bool UseKdfSetting(const QString &text);

inline constexpr int kMaxTextLength = 99999999; // the length field holds 8 digits
// The largest file the format holds: header, the longest filler, the longest text, the
// marker and the longest tail the writer adds.
inline constexpr qint64 kMaxFileSize = 31 + 256 + qint64(kMaxTextLength) + 6 + 256;

struct ReadResult
{
    Code code = Code::Ok;
    QByteArray text;     // the deciphered text (only when code is Ok)
    // Known when the reader got as far as checking the password (code Ok or WrongPassword,
    // or Damaged after the check in version 3).
    FormatVersion formatVersion = FormatVersion::Unknown;
    QString errorText;   // description of the failed file operation, naming the file (203)

    bool FormatKnown() const { return formatVersion != FormatVersion::Unknown; }
    // The archive checks its password: version 2 or 3 (false while the format is unknown).
    bool ChecksPassword() const { return ArchiveFile::ChecksPassword(formatVersion); }
};

struct WriteResult
{
    Code code = Code::Ok;
    QString errorText; // description of the failed file operation, naming the file (101, 103)
    // A save that replaced a file whose history could not take it (the save is done):
    // the description of what failed.
    QString historyError;
    // A file saved by path: the hash of its bytes (those its check found in it) for
    // FileStamp::OfWritten; empty otherwise.
    QByteArray contentHash;
};

// The description of a failed file operation as the user sees it: the file, then the cause.
QString DescribeFileError(const QString &path, const QString &reason);

// key: the password, or the default key.
ReadResult Read(const QString &path, const ArchiveKey &key);
// Reads an archive from a device open for reading, from its current position. On 203
// errorText is the device's own description of the failure.
ReadResult Read(QIODevice &device, const ArchiveKey &key);

// Saves without ever damaging the file already there: the complete new archive goes to a
// scratch file in the same folder, is flushed to disk, read back through its open handle
// and compared, and only then replaces the old file in one step. On any failure the old
// file is left as it was. On Linux the scratch file has no name until that last step, so
// a save that is killed leaves nothing behind; elsewhere it is a hidden file marked as
// ours (".Name.kvn.tmp-XXXXXX"). A path that is a symbolic link, or a chain of them, is
// followed to its end: that file is replaced and the links stay links.
// A new file is readable and writable by its owner only; a replaced one keeps its
// permissions. An empty text is stored as a complete archive with length 0. Running out
// of memory gives 103, as any other failure of the save. The file replaced is kept in the
// archive's history first (ArchiveHistory::KeepReplaced), and the history is thinned after.
// version: V2 or V3. A version-3 archive takes the salt and costs SaltForNewArchive gives
// for its folder and the key.
// stampHash: Take when the caller stamps the new file next (FileStamp::OfWritten): the
// writer then hashes the image while the disk writes it, and contentHash holds the hash.
enum class StampHash { None, Take };
WriteResult Write(const QString &path, const ArchiveKey &key, const QByteArray &text,
                  const CRandomRange &random, FormatVersion version = FormatVersion::V2,
                  StampHash stampHash = StampHash::None);
// The salt of a version-3 archive and the costs kept with it.
struct KdfSalt
{
    QByteArray salt; // kSaltSize bytes; empty: a new random one
    KdfParams kdf;   // empty: the calibrated costs (CalibratedKdf)
};

// Writes a complete archive to a device open for writing, at its current position. A
// short write is continued until the device has taken everything or reports its error
// (errorText: the device's description). Returns 0 or 103.
// A version-3 archive takes `salt` and its costs.
WriteResult Write(QIODevice &device, const ArchiveKey &key, const QByteArray &text,
                  const CRandomRange &random, FormatVersion version = FormatVersion::V2,
                  const KdfSalt &salt = KdfSalt());

// The part of the reader that needs no password, from the device's current position to
// its end: the magic block (else 204), length fields it can take (else 204), and a file
// long enough for the text (else 202) and, in version 2, the marker (else 205) that they
// announce; in version 3 a complete header with parameters within the limits and room
// for the tag (else 206). 0 when the bytes are an archive that a password may open; 203
// on a read error. Read runs the same check first.
Code CheckStructure(QIODevice &device);

// How many bytes at the start of a file the structure check reads at most: the header
// and the longest filler of version 2 (more than the version-3 header).
inline constexpr qint64 kStructureBytes = 31 + 256;
// The same check on a whole file of `fileSize` bytes of which only the first are at hand:
// `start` holds its first kStructureBytes bytes, or all of it when it is shorter. For
// bytes checked as they pass on their way to a file, without reading the file back.
Code CheckStructure(const QByteArray &start, qint64 fileSize);

// What the header of an archive says, without a password (for tools that show it).
struct HeaderInfo
{
    Code code = Code::Ok;  // Ok, ReadError, NotArchive or (version 3) Damaged as Read gives them
    FormatVersion formatVersion = FormatVersion::Unknown;
    qint64 fileSize = 0;
    int textLength = 0;    // N (version 3: the file's size less header and tag)
    int fillerLength = 0;  // F (versions 1 and 2)
    // The layout of a version-1 or -2 file: the header (magic block and both length
    // fields), the filler, the text from textOffset, then (version 2) the check marker,
    // then the tail up to the end of the file. Zero for version 3.
    int headerLength = 0;  // 31
    qint64 textOffset = 0; // headerLength + F
    int markerLength = 0;  // 6 in version 2, 0 in version 1
    qint64 tailOffset = 0; // where the text, or in version 2 the marker, ends

    bool ChecksPassword() const { return ArchiveFile::ChecksPassword(formatVersion); }
    KdfParams kdf;         // version 3
    QByteArray salt;       // version 3
    QString errorText;     // 203
};
HeaderInfo ReadHeader(const QString &path);

// The salt and costs of a version-3 save into `folder` under `key`: those of an archive of the folder whose header check passes with that
// key, so that one derivation opens them all; else a new random salt with the
// calibrated costs. A file that no password of the user opens never chooses them. `target`
// (the archive being saved, when it is there) is asked first. Keys at hand (archives
// opened or saved in this run) cost nothing; at most `freshDerivations` other candidates
// (one per salt and costs) are derived for the question, and one that passes is not
// wasted: the save finds its keys at hand.
inline constexpr int kSaltFreshDerivations = 2;
KdfSalt SaltForNewArchive(const QString &folder, const ArchiveKey &key, const QString &target = QString(),
                          int freshDerivations = kSaltFreshDerivations);

// Version-3 keys are derived once per salt, parameters and password and kept in guarded
// memory for the archives that follow; this wipes them all.
void ClearKeyCache();
// How many key derivations ran since the program started (for tests and measurements).
int KeyDerivationCount();

// Test seams: the costs a new version-3 salt gets instead of calibrated ones (the header
// records them, so the files stay valid; the same as SetNewArchiveKdf, any costs the
// limits let through) and the limits of the reader. Passing nothing restores the defaults.
void SetKdfParamsForTesting(const KdfParams &params = KdfParams());
void SetKdfLimitsForTesting(const KdfLimits &limits = KdfLimits());
// The costs a new salt gets now: the fixed ones, else the calibrated ones.
KdfParams CurrentKdfParams();

// Test seam: when set, it is called at each step of a save with a path that opens the
// scratch file (for an unnamed one, a path through its open handle); returning false
// makes that step fail as a file error would.
enum class SaveStep { Write, Verify, Replace };
void SetSaveHook(std::function<bool(SaveStep step, const QString &temporaryPath)> hook);
// Test seam: false makes saves use the named scratch file, as on systems without
// unnamed files. Default true.
void SetUnnamedScratchFiles(bool allowed);

} // namespace ArchiveFile

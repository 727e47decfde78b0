#include "core/backup/ZipBackup.h"

#include "core/archive/PathRules.h"
#include "core/store/ArchiveFile.h"
#include "core/store/ArchiveHistory.h"
#include "core/store/FileReplace.h"
#include "core/store/FolderJournal.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTimeZone>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <unzip.h>
#include <zip.h>
#include <zlib.h>

namespace ZipBackup {

namespace {

// One buffer carries every file's bytes, whatever the file's size.
constexpr qint64 kBufferSize = 256 * 1024;
// Names are at most 65535 bytes in a ZIP file.
constexpr uLong kNameBufferSize = 65536 + 1;

constexpr uLong kEncryptedFlag = 0x1;      // general purpose bit 0
constexpr uLong kDataDescriptorFlag = 0x8; // general purpose bit 3: CRC and sizes follow the data
constexpr uLong kUtf8NameFlag = 0x800;     // general purpose bit 11: the name is UTF-8
constexpr uLong kDosFolderAttribute = 0x10;
// Hosts whose "made by" field says the upper half of the external attributes is a Unix mode.
constexpr uLong kHostUnix = 3;
constexpr uLong kHostMacOs = 19;
constexpr uLong kFileTypeMask = 0170000;
constexpr uLong kRegularFileType = 0100000;
// "Made by" a Unix system, ZIP 2.0, so that unzip gives the files the owner-only mode
// below: the archives are private.
constexpr uLong kVersionMadeBy = (3 << 8) | 20;
constexpr uLong kOwnerOnlyFile = 0100600;

FolderJournal::TestSeams<Step> &seams()
{
    static FolderJournal::TestSeams<Step> seams;
    return seams;
}

// Scratch files: "TAG-" and six letters, after a hidden prefix (FileReplace::HiddenPrefix).
const QString kBackupTag = QStringLiteral("tmp");

// Scratch files a killed backup may have left in the backup's folder, by their names.
const QRegularExpression &backupScratchName()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.Tessaveldrimoor\\.ZIP\\.tmp-[a-z0-9]{6}$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QString kSimulatedFailure = QStringLiteral("Simulated failure");

// ---- The ZIP library's file access, on a QFile ----------------------------------------
// The library hands the "file name" given to zipOpen2_64 and unzOpen2_64 to the open
// function as it is. We pass an object over an open QFile (ZipOutput here, ZipInput for
// reading): the library works on a file we opened and close ourselves, so the file can be
// synced to disk and its errors read, and file names need no 8-bit encoding on any platform.

voidpf openDevice(voidpf, const void *file, int)
{
    return const_cast<void *>(file);
}

int closeDevice(voidpf, voidpf)
{
    return 0; // the owner of the QFile closes it
}

// The new ZIP file as the library writes it: each header a few bytes at a time, gathered
// here and written in one piece; a seek (to complete a local header) and the library's
// close write what is gathered first. A short write is continued until the file has
// taken everything or says why not (a full disk). The first failure is kept with the
// system's reason (a later seek would clear the file's own) and fails all that follows.
class ZipOutput
{
public:
    explicit ZipOutput(QFile &file)
        : m_file(file)
    {
    }

    bool write(const char *data, qint64 size)
    {
        if (failed())
            return false;
        if (m_gathered.isEmpty() && size >= kGatherLimit)
            return check(FileReplace::WriteAll(m_file, data, size)); // a large piece goes straight
        m_gathered.append(data, size);
        return m_gathered.size() < kGatherLimit || flush();
    }
    bool flush()
    {
        if (failed())
            return false;
        const bool written = FileReplace::WriteAll(m_file, m_gathered.constData(), m_gathered.size());
        m_gathered.resize(0); // keeps its memory for the next piece
        return check(written);
    }
    qint64 pos() const { return m_file.pos() + m_gathered.size(); }
    bool seek(qint64 position) { return flush() && check(m_file.seek(position)); }
    qint64 size() { return flush() ? m_file.size() : -1; }
    bool failed() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }

private:
    bool check(bool done)
    {
        if (!done && m_error.isEmpty())
            m_error = m_file.errorString();
        return done;
    }

    static constexpr qint64 kGatherLimit = 64 * 1024;
    QFile &m_file;
    QByteArray m_gathered;
    QString m_error;
};

uLong readNothing(voidpf, voidpf, void *, uLong)
{
    return 0; // a new ZIP file is only written
}

uLong writeOutput(voidpf, voidpf stream, const void *buffer, uLong size)
{
    return static_cast<ZipOutput *>(stream)->write(static_cast<const char *>(buffer), qint64(size)) ? size : 0;
}

// The ZIP library's tell and seek on our output or input stream.
template <class Stream>
ZPOS64_T tellStream(voidpf, voidpf stream)
{
    return ZPOS64_T(static_cast<Stream *>(stream)->pos());
}

template <class Stream>
long seekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    Stream *file = static_cast<Stream *>(stream);
    qint64 base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = file->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = file->size();
    return base >= 0 && file->seek(base + qint64(offset)) ? 0 : -1;
}

int closeOutput(voidpf, voidpf stream)
{
    // The owner of the QFile closes it; what is gathered is written now.
    return static_cast<ZipOutput *>(stream)->flush() ? 0 : -1;
}

int errorOutput(voidpf, voidpf stream)
{
    return static_cast<ZipOutput *>(stream)->failed() ? 1 : 0;
}

zlib_filefunc64_def outputFunctions()
{
    zlib_filefunc64_def functions{};
    functions.zopen64_file = openDevice;
    functions.zread_file = readNothing;
    functions.zwrite_file = writeOutput;
    functions.ztell64_file = tellStream<ZipOutput>;
    functions.zseek64_file = seekStream<ZipOutput>;
    functions.zclose_file = closeOutput;
    functions.zerror_file = errorOutput;
    return functions;
}

// ---- Entry names and times -------------------------------------------------------------

// A name is stored as UTF-8, marked as such when it is not plain ASCII.
QByteArray encodeName(const QString &name, uLong *flags)
{
    const QByteArray bytes = name.toUtf8();
    *flags = 0;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            *flags = kUtf8NameFlag;
            break;
        }
    }
    return bytes;
}

// The upper half of code page 437, the ZIP format's character set for unmarked names.
const char16_t kCodePage437[] = u"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
                                u"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";
static_assert(sizeof(kCodePage437) / sizeof(char16_t) == 129, "128 characters and the terminating zero");

// A name marked as UTF-8 must be valid UTF-8. An unmarked one is UTF-8 when it reads as
// such (what ZIP tools on Unix write), and code page 437 otherwise (older Windows tools).
bool decodeName(const QByteArray &bytes, bool markedUtf8, QString *name)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(bytes);
    if (!utf8.hasError()) {
        *name = decoded;
        return true;
    }
    if (markedUtf8)
        return false;
    name->clear();
    for (const char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        *name += byte < 0x80 ? QChar(byte) : QChar(kCodePage437[byte - 0x80]);
    }
    return true;
}

// The zone of the ZIP format's local times, read once: a conversion through Qt::LocalTime
// asks the system for its zone again every time, twice per archive. Only a time in the
// hour that repeats when the clocks go back may come out an hour apart from that: the
// ZIP format cannot tell those two hours apart anyway.
const QTimeZone &localZone()
{
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    return zone;
}

void toZipTime(const QDateTime &time, tm_zip *out)
{
    const QDateTime local = time.toTimeZone(localZone());
    QDate date = local.date();
    QTime clock = local.time();
    if (!local.isValid() || date.year() < 1980 || date.year() > 2107) { // what a ZIP date can hold
        date = QDate(1980, 1, 1);
        clock = QTime(0, 0);
    }
    out->tm_sec = uInt(clock.second());
    out->tm_min = uInt(clock.minute());
    out->tm_hour = uInt(clock.hour());
    out->tm_mday = uInt(date.day());
    out->tm_mon = uInt(date.month() - 1);
    out->tm_year = uInt(date.year());
}

QDateTime fromZipTime(const tm_unz &time)
{
    const QDate date(int(time.tm_year), int(time.tm_mon) + 1, int(time.tm_mday));
    const QTime clock(int(time.tm_hour), int(time.tm_min), int(time.tm_sec));
    return date.isValid() && clock.isValid() ? QDateTime(date, clock, localZone()) : QDateTime();
}

// Whether two names of the working folder are the same file there.
QString fileKey(const QString &name)
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return name.toCaseFolded();
#else
    return name;
#endif
}

// ---- Reading a ZIP file ----------------------------------------------------------------

// The ZIP file as the library reads it: a directory record at the end of the file, then the
// entry it describes near the start, then the next record, a few bytes at a time and
// seeking in between. Two windows on the file, one that stays on the directory and one
// that moves along the entries, serve almost every read without a call to the system: a
// read outside both moves the window nearer to it, so each stays on its own part.
class ZipInput
{
public:
    explicit ZipInput(QFile &file)
        : m_file(file)
    {
    }

    // Up to `size` bytes from the current position (fewer at the end); -1 on a read error
    // (the file has its description).
    qint64 read(char *data, qint64 size)
    {
        qint64 total = 0;
        while (size > 0) {
            Window *window = windowAt(m_position);
            if (!window) {
                window = nearestWindow(m_position);
                if (!fill(window))
                    return -1;
                if (window->length == 0)
                    break; // the end of the file
            }
            const qint64 piece = qMin(size, window->start + window->length - m_position);
            std::memcpy(data, window->bytes.data() + (m_position - window->start), size_t(piece));
            data += piece;
            size -= piece;
            total += piece;
            m_position += piece;
        }
        return total;
    }
    bool seek(qint64 position)
    {
        if (position < 0)
            return false;
        m_position = position;
        return true;
    }
    qint64 pos() const { return m_position; }
    qint64 size() const { return m_file.size(); }
    QFile &file() { return m_file; }

private:
    static constexpr qint64 kWindowSize = 64 * 1024;
    struct Window
    {
        qint64 start = 0;
        qint64 length = 0;
        std::vector<char> bytes;
    };

    Window *windowAt(qint64 position)
    {
        for (Window &window : m_windows) {
            if (position >= window.start && position < window.start + window.length)
                return &window;
        }
        return nullptr;
    }
    Window *nearestWindow(qint64 position)
    {
        const auto distance = [position](const Window &window) { return qAbs(position - window.start); };
        return distance(m_windows[0]) <= distance(m_windows[1]) ? &m_windows[0] : &m_windows[1];
    }
    bool fill(Window *window)
    {
        window->bytes.resize(size_t(kWindowSize));
        window->length = 0;
        if (!m_file.seek(m_position))
            return false;
        const qint64 got = m_file.read(window->bytes.data(), kWindowSize);
        if (got < 0)
            return false;
        window->start = m_position;
        window->length = got;
        return true;
    }
    QFile &m_file;
    qint64 m_position = 0;
    Window m_windows[2];
};

uLong readInput(voidpf, voidpf stream, void *buffer, uLong size)
{
    const qint64 got = static_cast<ZipInput *>(stream)->read(static_cast<char *>(buffer), qint64(size));
    return got < 0 ? 0 : uLong(got);
}

uLong writeNothing(voidpf, voidpf, const void *, uLong)
{
    return 0; // the ZIP file is only read
}


int errorInput(voidpf, voidpf stream)
{
    return static_cast<ZipInput *>(stream)->file().error() == QFileDevice::NoError ? 0 : 1;
}

zlib_filefunc64_def inputFunctions()
{
    zlib_filefunc64_def functions{};
    functions.zopen64_file = openDevice;
    functions.zread_file = readInput;
    functions.zwrite_file = writeNothing;
    functions.ztell64_file = tellStream<ZipInput>;
    functions.zseek64_file = seekStream<ZipInput>;
    functions.zclose_file = closeDevice;
    functions.zerror_file = errorInput;
    return functions;
}

class ZipReader
{
public:
    explicit ZipReader(const QString &path)
        : m_file(path)
        , m_input(m_file)
        , m_name(kNameBufferSize, '\0')
    {
    }
    ~ZipReader()
    {
        if (m_zip)
            unzClose(m_zip);
    }
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    // Opens the file and the ZIP directory at its end.
    RestoreFailure open(QString *reason)
    {
        bool notRegular = false;
        const QString path = m_file.fileName();
        if (!FileReplace::OpenRegularFile(m_file, path, QIODevice::ReadOnly | QIODevice::Unbuffered, reason,
                                          &notRegular))
            return notRegular ? RestoreFailure::NotZip : RestoreFailure::CannotOpen; // a FIFO is no ZIP file
        zlib_filefunc64_def io = inputFunctions();
        m_zip = unzOpen2_64(&m_input, &io);
        return m_zip ? RestoreFailure::None : RestoreFailure::NotZip;
    }

    unzFile handle() const { return m_zip; }
    QFile &file() { return m_file; }

    // The current entry's information and its stored name's bytes.
    int current(unz_file_info64 *info, QByteArray *name)
    {
        const int code =
            unzGetCurrentFileInfo64(m_zip, info, m_name.data(), uLong(m_name.size()), nullptr, 0, nullptr, 0);
        if (code == UNZ_OK)
            *name = QByteArray(m_name.data(), qsizetype(qMin<uLong>(info->size_filename, kNameBufferSize - 1)));
        return code;
    }

private:
    QFile m_file;
    ZipInput m_input;
    std::vector<char> m_name;
    unzFile m_zip = nullptr;
};

// Little-endian fields of the ZIP format.
quint64 readLittleEndian(const unsigned char *bytes, int size)
{
    quint64 value = 0;
    for (int n = size - 1; n >= 0; --n)
        value = (value << 8) | bytes[n];
    return value;
}

// The sizes a local header's ZIP64 extra field gives, where it has them.
void localZip64Sizes(unzFile zip, quint64 *uncompressed, quint64 *compressed)
{
    if (unzGetLocalExtrafield(zip, nullptr, 0) <= 0)
        return; // no extra field: nothing to read
    std::vector<unsigned char> buffer(0x10000);
    unsigned char *extra = buffer.data();
    const int length = unzGetLocalExtrafield(zip, extra, unsigned(buffer.size()));
    for (int at = 0; at + 4 <= length;) {
        const int tag = int(readLittleEndian(extra + at, 2));
        const int size = int(readLittleEndian(extra + at + 2, 2));
        if (tag == 0x0001 && size >= 16 && at + 4 + size <= length) {
            *uncompressed = readLittleEndian(extra + at + 4, 8);
            *compressed = readLittleEndian(extra + at + 12, 8);
            return;
        }
        at += 4 + size;
    }
}

// Where the local header of the current entry does not carry its CRC and sizes itself
// (the library compares those it carries with the directory when it opens the entry),
// they must match the directory where they are: in a ZIP64 extra field, or in the data
// descriptor after the data.
bool localRecordMatches(ZipReader &reader, const unz_file_info64 &info, ZPOS64_T dataStart)
{
    if (info.flag & kDataDescriptorFlag) {
        // Optional signature, CRC, then both sizes in 4 bytes (8 for a ZIP64 entry).
        unsigned char descriptor[24] = {};
        QFile &file = reader.file();
        if (!file.seek(qint64(dataStart + info.compressed_size)) || file.read(reinterpret_cast<char *>(descriptor), 24) < 12)
            return false;
        int at = readLittleEndian(descriptor, 4) == 0x08074b50 ? 4 : 0;
        if (readLittleEndian(descriptor + at, 4) != info.crc)
            return false;
        at += 4;
        const int width = info.compressed_size >= 0xffffffffu || info.uncompressed_size >= 0xffffffffu ? 8 : 4;
        return readLittleEndian(descriptor + at, width) == info.compressed_size
            && readLittleEndian(descriptor + at + width, width) == info.uncompressed_size;
    }
    quint64 uncompressed = info.uncompressed_size;
    quint64 compressed = info.compressed_size;
    localZip64Sizes(reader.handle(), &uncompressed, &compressed);
    return uncompressed == info.uncompressed_size && compressed == info.compressed_size;
}

enum class Unpacked { Ok, Damaged, CannotRead, CannotWrite };

// Unpacks the current entry (stored or deflated; the directory has been checked) into
// `out`, or only checks it when `out` is null. Ok only when the data is exactly what the
// directory and the local header say: the compressed bytes end where the deflate stream
// ends, the unpacked bytes number the uncompressed size and have its CRC. Nothing beyond
// that size is ever written. `in` and `unpacked` are buffers of kBufferSize bytes. `start`
// (when given) receives the first bytes written, as many as the archive structure check
// reads, so the file need not be read back for it.
Unpacked unpackEntry(ZipReader &reader, const unz_file_info64 &info, char *in, char *unpacked, QIODevice *out,
                     QByteArray *start = nullptr)
{
    unzFile zip = reader.handle();
    int method = 0;
    int level = 0;
    // Raw: the library hands over the compressed bytes of the entry and no more; its
    // local header has been compared with the directory.
    if (unzOpenCurrentFile2(zip, &method, &level, 1) != UNZ_OK)
        return reader.file().error() != QFileDevice::NoError ? Unpacked::CannotRead : Unpacked::Damaged;
    const ZPOS64_T dataStart = unzGetCurrentFileZStreamPos64(zip);
    const bool deflated = method == Z_DEFLATED;
    z_stream stream{};
    if (deflated && inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        unzCloseCurrentFile(zip);
        return Unpacked::CannotRead;
    }
    struct Finish
    {
        z_stream *stream;
        bool deflated;
        unzFile zip;
        ~Finish()
        {
            if (deflated)
                inflateEnd(stream);
            unzCloseCurrentFile(zip);
        }
    } finish{&stream, deflated, zip};

    uLong crc = crc32(0, nullptr, 0);
    ZPOS64_T total = 0;
    bool ended = !deflated;
    auto take = [&](const char *data, ZPOS64_T size) {
        if (total + size > info.uncompressed_size)
            return Unpacked::Damaged; // more than the entry says it holds
        crc = crc32(crc, reinterpret_cast<const Bytef *>(data), uInt(size));
        total += size;
        if (out && !FileReplace::WriteAll(*out, data, qint64(size)))
            return Unpacked::CannotWrite;
        if (start && start->size() < ArchiveFile::kStructureBytes)
            start->append(data, qMin(qint64(size), ArchiveFile::kStructureBytes - start->size()));
        return Unpacked::Ok;
    };
    for (;;) {
        const int got = unzReadCurrentFile(zip, in, unsigned(kBufferSize));
        if (got < 0)
            return reader.file().error() != QFileDevice::NoError ? Unpacked::CannotRead : Unpacked::Damaged;
        if (got == 0)
            break;
        if (!deflated) {
            const Unpacked taken = take(in, ZPOS64_T(got));
            if (taken != Unpacked::Ok)
                return taken;
            continue;
        }
        if (ended)
            return Unpacked::Damaged; // bytes after the end of the deflate stream
        stream.next_in = reinterpret_cast<Bytef *>(in);
        stream.avail_in = uInt(got);
        for (;;) {
            stream.next_out = reinterpret_cast<Bytef *>(unpacked);
            stream.avail_out = uInt(kBufferSize);
            const int code = inflate(&stream, Z_NO_FLUSH);
            if (code == Z_STREAM_END)
                ended = true;
            else if (code != Z_OK && code != Z_BUF_ERROR)
                return Unpacked::Damaged;
            const Unpacked taken = take(unpacked, ZPOS64_T(kBufferSize) - stream.avail_out);
            if (taken != Unpacked::Ok)
                return taken;
            // Done with this piece once the stream ends, or once all of it is taken and
            // the output had room to spare (nothing more is waiting inside).
            if (ended || code == Z_BUF_ERROR || (stream.avail_in == 0 && stream.avail_out != 0))
                break;
        }
        if (ended && stream.avail_in > 0)
            return Unpacked::Damaged;
    }
    if (!ended || total != info.uncompressed_size || crc != info.crc || (!deflated && info.compressed_size != total))
        return Unpacked::Damaged;
    return localRecordMatches(reader, info, dataStart) ? Unpacked::Ok : Unpacked::Damaged;
}

// The directory of an open ZIP file, checked entry by entry: every name an archive file
// name, no name twice, every entry something a restore can unpack. Nothing is read but
// the directory.
void readContents(ZipReader &reader, RestoreResult *result)
{
    auto fail = [result](RestoreFailure failure, const QString &entry = QString(), int code = 0) {
        result->failure = failure;
        result->entry = entry;
        result->code = code;
    };
    unz_global_info64 global{};
    int code = unzGetGlobalInfo64(reader.handle(), &global);
    if (code != UNZ_OK)
        return fail(RestoreFailure::NotZip, QString(), code);
    if (global.number_entry == 0)
        return fail(RestoreFailure::NoEntries);

    QSet<QString> seen;
    for (code = unzGoToFirstFile(reader.handle()); code == UNZ_OK; code = unzGoToNextFile(reader.handle())) {
        unz_file_info64 info{};
        QByteArray bytes;
        code = reader.current(&info, &bytes);
        if (code != UNZ_OK)
            return fail(RestoreFailure::Damaged, QString(), code);
        QString name;
        if (!decodeName(bytes, info.flag & kUtf8NameFlag, &name))
            return fail(RestoreFailure::BadName, QString::fromUtf8(bytes));
        // A path, a drive, "..", a folder entry, a name the platform refuses or one that
        // is no archive: nothing may land anywhere but as an archive of the working folder.
        // A backup made with the archives' history holds its files under their own paths.
        if (!PathRules::IsValidArchiveFileName(name) && !ArchiveHistory::IsBackupName(name))
            return fail(RestoreFailure::BadName, name);
        const QString key = fileKey(name);
        if (seen.contains(key))
            return fail(RestoreFailure::DuplicateName, name);
        seen.insert(key);
        // Only a file's bytes can be an archive: no link (whose data is its target's
        // name), no folder, no device.
        const uLong host = info.version >> 8;
        const uLong mode = info.external_fa >> 16;
        if ((info.external_fa & kDosFolderAttribute)
            || ((host == kHostUnix || host == kHostMacOs) && (mode & kFileTypeMask) != 0
                && (mode & kFileTypeMask) != kRegularFileType))
            return fail(RestoreFailure::NotRegularFile, name);
        if (info.flag & kEncryptedFlag)
            return fail(RestoreFailure::Encrypted, name);
        if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
            return fail(RestoreFailure::UnknownMethod, name, int(info.compression_method));
        // Refused before anything is unpacked: no archive is that large.
        if (info.uncompressed_size > ZPOS64_T(ArchiveFile::kMaxFileSize))
            return fail(RestoreFailure::TooLarge, name);
        // An empty file is no archive (the structure check would say so after unpacking).
        if (info.uncompressed_size == 0)
            return fail(RestoreFailure::NotArchive, name, ArchiveFile::CodeNumber(ArchiveFile::Code::NotArchive));
        result->names << name;
    }
    if (code != UNZ_END_OF_LIST_OF_FILE)
        return fail(RestoreFailure::Damaged, QString(), code);
    if (ZPOS64_T(result->names.size()) != global.number_entry)
        return fail(RestoreFailure::Damaged, QString(), UNZ_BADZIPFILE);
}

// ---- Writing a ZIP file ----------------------------------------------------------------

struct Source
{
    QString name;
    QString path;
    qint64 size = 0;
    uLong crc = 0;
};

// Opens a file of the working folder for the backup: a regular file (a link to a device
// or a FIFO is never read) that passes the archive structure check. Its first piece is
// read into `buffer` (kBufferSize bytes; `firstPiece` tells how many, fewer when that is
// the whole file), checked there, and added from there. Otherwise false, with either
// `leftOut` filled (the file is left out of the backup) or `reason` (it cannot be read:
// the backup fails).
bool openSource(QFile &file, const Source &source, char *buffer, qint64 *firstPiece, LeftOut *leftOut,
                QString *reason)
{
    leftOut->name = source.name;
    bool notRegular = false;
    if (!FileReplace::OpenRegularFile(file, source.path, QIODevice::ReadOnly | QIODevice::Unbuffered, reason,
                                      &notRegular)) {
        if (notRegular) {
            leftOut->reason = LeftOut::Reason::NotRegularFile;
            reason->clear();
        }
        return false;
    }
    qint64 got = 0;
    while (got < kBufferSize) {
        const qint64 piece = file.read(buffer + got, kBufferSize - got);
        if (piece < 0) {
            *reason = file.errorString();
            return false;
        }
        if (piece == 0)
            break;
        got += piece;
    }
    *firstPiece = got;
    const qint64 size = got < kBufferSize ? got : file.size();
    const ArchiveFile::Code code = ArchiveFile::CheckStructure(
        QByteArray::fromRawData(buffer, qsizetype(qMin(got, ArchiveFile::kStructureBytes))), size);
    if (code != ArchiveFile::Code::Ok) {
        leftOut->reason = code == ArchiveFile::Code::NotArchive ? LeftOut::Reason::NotArchive : LeftOut::Reason::Damaged;
        leftOut->code = code;
        return false;
    }
    // What a restore refuses is not saved either.
    if (size > ArchiveFile::kMaxFileSize) {
        leftOut->reason = LeftOut::Reason::TooLarge;
        return false;
    }
    return true;
}

// Adds one opened file, streamed through the buffer, which holds its first piece already
// (openSource). ZIP_OK, the library's code, or ZIP_ERRNO when the file cannot be read
// (with the reason).
int addFile(zipFile zip, QFile &file, Source *source, char *buffer, qint64 firstPiece, QString *reason)
{
    zip_fileinfo info{};
    toZipTime(file.fileTime(QFileDevice::FileModificationTime), &info.tmz_date);
    info.external_fa = kOwnerOnlyFile << 16;
    uLong flags = 0;
    const QByteArray name = encodeName(source->name, &flags);
    // Deflate at level 0: the archives are enciphered, so there is nothing for deflate to
    // find. At any level it ends up writing their bytes as stored blocks (10 KiB of such
    // bytes give 10,245 bytes at levels 0, 1 with Huffman coding only, and 6); level 0
    // writes them so without first trying, at a fraction of the cost.
    int code = zipOpenNewFileInZip4_64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                       Z_NO_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                                       kVersionMadeBy, flags, 0);
    if (code != ZIP_OK)
        return code;
    uLong crc = crc32(0, nullptr, 0);
    qint64 total = 0;
    const bool wholeFileRead = firstPiece < kBufferSize;
    for (qint64 got = firstPiece; got > 0;) {
        crc = crc32(crc, reinterpret_cast<const Bytef *>(buffer), uInt(got));
        total += got;
        code = zipWriteInFileInZip(zip, buffer, unsigned(got));
        if (code != ZIP_OK)
            return code;
        if (wholeFileRead)
            break;
        got = file.read(buffer, kBufferSize);
        if (got < 0) {
            *reason = file.errorString();
            zipCloseFileInZip(zip);
            return ZIP_ERRNO;
        }
    }
    source->size = total;
    source->crc = crc;
    return zipCloseFileInZip(zip);
}

// Reads the finished ZIP file back: the same entries in the same order, each with the
// size and CRC of its file, and each unpacking whole to data of that CRC.
int checkWritten(const QString &path, const std::vector<Source> &sources, char *in, char *unpacked, QString *reason)
{
    if (!seams().Passes(Step::Check, path)) {
        *reason = kSimulatedFailure;
        return UNZ_ERRNO;
    }
    ZipReader reader(path);
    const RestoreFailure opened = reader.open(reason);
    if (opened == RestoreFailure::CannotOpen)
        return UNZ_ERRNO;
    if (opened != RestoreFailure::None)
        return UNZ_BADZIPFILE;
    unz_global_info64 global{};
    int code = unzGetGlobalInfo64(reader.handle(), &global);
    if (code != UNZ_OK)
        return code;
    if (global.number_entry != ZPOS64_T(sources.size()))
        return UNZ_BADZIPFILE;
    code = unzGoToFirstFile(reader.handle());
    for (const Source &source : sources) {
        if (code != UNZ_OK)
            return code;
        unz_file_info64 info{};
        QByteArray name;
        code = reader.current(&info, &name);
        if (code != UNZ_OK)
            return code;
        uLong flags = 0;
        if (name != encodeName(source.name, &flags) || info.uncompressed_size != ZPOS64_T(source.size) ||
            info.crc != source.crc)
            return UNZ_BADZIPFILE;
        const Unpacked result = unpackEntry(reader, info, in, unpacked, nullptr);
        if (result == Unpacked::CannotRead) {
            *reason = reader.file().errorString();
            return UNZ_ERRNO;
        }
        if (result != Unpacked::Ok)
            return UNZ_CRCERROR;
        code = unzGoToNextFile(reader.handle());
    }
    return code == UNZ_END_OF_LIST_OF_FILE ? UNZ_OK : UNZ_BADZIPFILE;
}

std::unique_ptr<char[]> newBuffer()
{
    return std::unique_ptr<char[]>(new (std::nothrow) char[kBufferSize]);
}

// Opens the ZIP file and reads its list of archives into result; false when it failed.
bool openAndReadContents(ZipReader &reader, const QString &zipPath, RestoreResult *result)
{
    QString reason;
    result->failure = reader.open(&reason);
    if (!reason.isEmpty())
        result->errorText = ArchiveFile::DescribeFileError(zipPath, reason);
    if (result->ok())
        readContents(reader, result);
    return result->ok();
}

} // namespace

QString BackupPath(const QString &folder)
{
    return QDir(folder).filePath(kFileName);
}

QString BackupResult::CodeText() const
{
    return code == kCodeNotCreated ? QStringLiteral("02") : QString::number(code);
}

BackupResult Backup(const QString &folder, const QStringList &names, const QString &zipPath)
{
    BackupResult result;
    auto fail = [&result](BackupFailure failure, int code, const QString &file = QString(),
                          const QString &reason = QString()) {
        result.failure = failure;
        result.code = code;
        result.file = file;
        if (!reason.isEmpty())
            result.errorText = ArchiveFile::DescribeFileError(file, reason);
        return result;
    };

    std::vector<Source> sources;
    const QDir sourceFolder(folder);
    for (const QString &name : names) {
        if (!name.isEmpty())
            sources.push_back(Source{name, sourceFolder.filePath(name)});
    }
    // A FIFO, socket or device under an archive's name is not listed as an archive and is
    // never opened (a FIFO would be waited on for ever), but the user learns of it.
    QDir::Filters special = QDir::System;
#ifndef Q_OS_WIN
    special |= QDir::CaseSensitive;
#endif
    for (const QString &name : sourceFolder.entryList({QStringLiteral("*") + PathRules::kArchiveExtension}, special, QDir::Name)) {
        if (!names.contains(name) && !QFileInfo(sourceFolder.filePath(name)).isFile())
            result.leftOut << LeftOut{name, LeftOut::Reason::NotRegularFile, ArchiveFile::Code::Ok};
    }
    if (sources.empty())
        return fail(BackupFailure::NothingToSave, kCodeNotCreated);
    std::unique_ptr<char[]> buffer = newBuffer();
    std::unique_ptr<char[]> unpacked = newBuffer();
    if (!buffer || !unpacked)
        return fail(BackupFailure::CannotCreate, kCodeNotCreated, zipPath, qt_error_string(ENOMEM));

    // The new ZIP file is written beside the old one (one file system, so that it can take
    // the old one's place in one step), into a scratch file that has no name until then
    // where the system allows; elsewhere under a hidden name, which the next backup
    // removes should this one be killed.
    const QFileInfo target(zipPath);
    FolderJournal::RemoveMatching(target.absolutePath(), backupScratchName());
    FileReplace::ScratchFile scratch;
    QString reason;
    if (!seams().Passes(Step::CreateTemporary, zipPath))
        return fail(BackupFailure::CannotCreate, kCodeNotCreated, zipPath, kSimulatedFailure);
    if (!scratch.Create(target.absolutePath(), target.fileName(), kBackupTag, seams().unnamedScratchFiles, &reason))
        return fail(BackupFailure::CannotCreate, kCodeNotCreated, zipPath, reason);
    QFile &temporary = scratch.Device();
    // A replaced backup keeps its mode; a new one is its owner's only.
    if (target.exists())
        temporary.setPermissions(QFile(zipPath).permissions());

    ZipOutput output(temporary);
    zlib_filefunc64_def io = outputFunctions();
    zipFile zip = zipOpen2_64(&output, APPEND_STATUS_CREATE, nullptr, &io);
    if (!zip)
        return fail(BackupFailure::CannotCreate, kCodeNotCreated, zipPath, temporary.errorString());
    std::vector<Source> saved;
    for (Source &source : sources) {
        QFile file;
        LeftOut leftOut;
        qint64 firstPiece = 0;
        if (!seams().Passes(Step::ReadSource, source.path))
            reason = kSimulatedFailure;
        else if (openSource(file, source, buffer.get(), &firstPiece, &leftOut, &reason))
            reason.clear();
        else if (reason.isEmpty()) {
            result.leftOut << leftOut;
            continue;
        }
        if (!reason.isEmpty()) {
            zipClose(zip, nullptr);
            return fail(BackupFailure::CannotAdd, ZIP_ERRNO, source.path, reason);
        }
        const int code = addFile(zip, file, &source, buffer.get(), firstPiece, &reason);
        if (code != ZIP_OK) {
            zipClose(zip, nullptr);
            if (reason.isEmpty() && output.failed())
                return fail(BackupFailure::CannotAdd, code, zipPath, output.errorString());
            return fail(BackupFailure::CannotAdd, code, source.path, reason);
        }
        saved.push_back(source);
    }
    const int closed = zipClose(zip, nullptr);
    if (saved.empty())
        return fail(BackupFailure::NothingToSave, kCodeNotCreated);
    if (closed != ZIP_OK)
        return fail(BackupFailure::CannotAdd, closed, zipPath,
                    output.failed() ? output.errorString() : temporary.errorString());
    if (!FileReplace::SyncToDisk(temporary))
        return fail(BackupFailure::CannotAdd, ZIP_ERRNO, zipPath, temporary.errorString());

    const int checked = checkWritten(scratch.Path(), saved, buffer.get(), unpacked.get(), &reason);
    if (checked != UNZ_OK)
        return fail(BackupFailure::CheckFailed, checked, zipPath, reason);

    if (!seams().Passes(Step::Replace, zipPath))
        return fail(BackupFailure::CannotReplace, kCodeNotCreated, zipPath, kSimulatedFailure);
    if (!scratch.Replace(zipPath, &reason))
        return fail(BackupFailure::CannotReplace, kCodeNotCreated, zipPath, reason);
    return result;
}

RestoreResult ReadContents(const QString &zipPath)
{
    RestoreResult result;
    ZipReader reader(zipPath);
    openAndReadContents(reader, zipPath, &result);
    return result;
}

bool WouldReplace(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool BackupFileOpens(const QString &zipPath, QString *reason)
{
#if defined(Q_OS_UNIX)
    // Not waiting for a FIFO's writer: a FIFO opens at once and is refused as no ZIP file.
    const int handle = ::open(QFile::encodeName(zipPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) {
        *reason = qt_error_string(errno);
        return false;
    }
    ::close(handle);
    return true;
#else
    QFile probe(zipPath);
    if (!probe.open(QIODevice::ReadOnly)) {
        *reason = probe.errorString();
        return false;
    }
    return true;
#endif
}

void FinishInterruptedRestore(const QString &folder, PathRules::FolderListing *after)
{
    FolderJournal::FinishIfFree(folder, seams().ReplaceChecks(), after); // a writer at work there finishes its own
    ArchiveHistory::PruneFolder(folder); // the archives' history is thinned at start, too
}

RestoreResult Restore(const QString &zipPath, const QString &folder)
{
    RestoreResult result;
    const FolderJournal::FolderLock lock(folder, true);
    FolderJournal::Finish(folder, seams().ReplaceChecks());

    ZipReader reader(zipPath);
    if (!openAndReadContents(reader, zipPath, &result))
        return result;

    auto fail = [&result](RestoreFailure failure, const QString &entry, int code, const QString &file = QString(),
                          const QString &why = QString()) {
        result.failure = failure;
        result.entry = entry;
        result.code = code;
        if (!why.isEmpty())
            result.errorText = ArchiveFile::DescribeFileError(file, why);
        return result;
    };
    std::unique_ptr<char[]> in = newBuffer();
    std::unique_ptr<char[]> unpacked = newBuffer();
    if (!in || !unpacked)
        return fail(RestoreFailure::CannotWrite, QString(), 0, folder, qt_error_string(ENOMEM));

    // Every entry unpacked and checked into a scratch file beside the file it replaces (the
    // end of a link, where the archive is a link). Until the last one is good, not one
    // archive of the folder is touched; the scratch files go with these objects.
    FolderJournal::Batch batch(folder, FolderJournal::kRestoreTag, seams().unnamedScratchFiles);
    std::vector<bool> replaces; // whether each entry meets a file or a link of its name
    int code = unzGoToFirstFile(reader.handle());
    for (const QString &name : std::as_const(result.names)) {
        if (code != UNZ_OK)
            return fail(RestoreFailure::Damaged, name, code);
        unz_file_info64 info{};
        QByteArray storedName;
        code = reader.current(&info, &storedName);
        if (code != UNZ_OK)
            return fail(RestoreFailure::Damaged, name, code);

        QString reason;
        const bool version = ArchiveHistory::IsBackupName(name);
        if (version && !ArchiveHistory::PrepareRestore(folder, name, &reason))
            return fail(RestoreFailure::CannotWrite, name, 0, QDir(folder).filePath(name), reason);
        bool isLink = false;
        const QString target = batch.Target(name, &reason, &isLink);
        if (target.isEmpty())
            return fail(RestoreFailure::CannotWrite, name, 0, QDir(folder).filePath(name), reason);
        const QFileInfo targetInfo(target);
        if (targetInfo.isDir())
            return fail(RestoreFailure::CannotWrite, name, 0, target, qt_error_string(EISDIR));
        if (!seams().Passes(Step::CreateTemporary, target))
            return fail(RestoreFailure::CannotWrite, name, 0, target, kSimulatedFailure);
        // A replaced archive keeps its mode; the file it was goes into its history.
        FileReplace::ScratchFile *scratch = batch.Add(target, &reason, !version);
        if (!scratch)
            return fail(RestoreFailure::CannotWrite, name, 0, target, reason);
        QFile &out = scratch->Device();

        // Only an archive may take an archive's place: the structure check runs on the
        // bytes as they are written, all of which the file took.
        QByteArray start;
        const Unpacked unpackedEntry = unpackEntry(reader, info, in.get(), unpacked.get(), &out, &start);
        if (unpackedEntry == Unpacked::CannotWrite)
            return fail(RestoreFailure::CannotWrite, name, 0, target, out.errorString());
        if (unpackedEntry == Unpacked::CannotRead)
            return fail(RestoreFailure::CannotOpen, name, 0, zipPath, reader.file().errorString());
        if (unpackedEntry != Unpacked::Ok)
            return fail(RestoreFailure::Damaged, name, UNZ_CRCERROR);
        const ArchiveFile::Code structure = ArchiveFile::CheckStructure(start, qint64(info.uncompressed_size));
        if (structure != ArchiveFile::Code::Ok)
            return fail(RestoreFailure::NotArchive, name, ArchiveFile::CodeNumber(structure));
        const QDateTime modified = fromZipTime(info.tmu_date);
        if (modified.isValid())
            out.setFileTime(modified, QFileDevice::FileModificationTime);
        replaces.push_back(isLink || targetInfo.exists());
        code = unzGoToNextFile(reader.handle());
    }

    // All good: every archive takes its place under the journal. A restore killed from
    // the journal on is finished by the next one, or the next start.
    const FolderJournal::CommitResult commit = batch.Commit(seams().ReplaceChecks());
    if (commit.stage == FolderJournal::CommitResult::NotStarted)
        return fail(RestoreFailure::CannotWrite, commit.index >= 0 ? result.names.at(commit.index) : QString(), 0,
                    commit.file, commit.reason);
    for (size_t n = 0; n < replaces.size(); ++n) {
        if (!commit.Placed(n))
            continue;
        const QString &name = result.names.at(qsizetype(n));
        (ArchiveHistory::IsBackupName(name) ? result.versions : replaces[n] ? result.replaced : result.added) << name;
    }
    if (!commit.ok()) // those in place are told; the journal has the others put in place next time
        return fail(RestoreFailure::CannotWrite, QFileInfo(commit.file).fileName(), 0, commit.file, commit.reason);
    return result;
}

void SetFaultHook(std::function<bool(Step step, const QString &path)> hook)
{
    seams().faultHook = std::move(hook);
}

void SetUnnamedScratchFiles(bool allowed)
{
    seams().unnamedScratchFiles = allowed;
}

} // namespace ZipBackup

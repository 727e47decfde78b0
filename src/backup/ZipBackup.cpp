#include "backup/ZipBackup.h"

#include "archive/PathRules.h"
#include "store/ArchiveFile.h"
#include "store/FileReplace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include <unzip.h>
#include <zip.h>
#include <zlib.h>

namespace ZipBackup {

namespace {

// One buffer carries every file's bytes, whatever the file's size.
constexpr qint64 kBufferSize = 256 * 1024;
// Names are at most 65535 bytes in a ZIP file.
constexpr uLong kNameBufferSize = 65536 + 1;

constexpr uLong kEncryptedFlag = 0x1;  // general purpose bit 0
constexpr uLong kUtf8NameFlag = 0x800; // general purpose bit 11: the name is UTF-8
// "Made by" a Unix system, ZIP 2.0, so that unzip gives the files the owner-only mode
// below: the archives are private.
constexpr uLong kVersionMadeBy = (3 << 8) | 20;
constexpr uLong kOwnerOnlyFile = 0100600;

std::function<bool(Step, const QString &)> &faultHook()
{
    static std::function<bool(Step, const QString &)> hook;
    return hook;
}

bool passes(Step step, const QString &path)
{
    const std::function<bool(Step, const QString &)> &hook = faultHook();
    return !hook || hook(step, path);
}

const QString kSimulatedFailure = QStringLiteral("Simulated failure");

// ---- The ZIP library's file access, on a QFile ----------------------------------------
// The library hands the "file name" given to zipOpen2_64 and unzOpen2_64 to the open
// function as it is. We pass an open QFile: the library works on a file we opened and
// close ourselves, so the file can be synced to disk and its errors read, and file names
// need no 8-bit encoding on any platform.

voidpf openDevice(voidpf, const void *file, int)
{
    return const_cast<void *>(file);
}

uLong readDevice(voidpf, voidpf stream, void *buffer, uLong size)
{
    const qint64 got = static_cast<QFile *>(stream)->read(static_cast<char *>(buffer), qint64(size));
    return got < 0 ? 0 : uLong(got);
}

uLong writeDevice(voidpf, voidpf stream, const void *buffer, uLong size)
{
    const qint64 done = static_cast<QFile *>(stream)->write(static_cast<const char *>(buffer), qint64(size));
    return done < 0 ? 0 : uLong(done);
}

ZPOS64_T tellDevice(voidpf, voidpf stream)
{
    return ZPOS64_T(static_cast<QFile *>(stream)->pos());
}

long seekDevice(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    QFile *file = static_cast<QFile *>(stream);
    qint64 base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = file->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = file->size();
    return file->seek(base + qint64(offset)) ? 0 : -1;
}

int closeDevice(voidpf, voidpf)
{
    return 0; // the owner of the QFile closes it
}

int errorDevice(voidpf, voidpf stream)
{
    return static_cast<QFile *>(stream)->error() == QFileDevice::NoError ? 0 : 1;
}

zlib_filefunc64_def deviceFunctions()
{
    zlib_filefunc64_def functions{};
    functions.zopen64_file = openDevice;
    functions.zread_file = readDevice;
    functions.zwrite_file = writeDevice;
    functions.ztell64_file = tellDevice;
    functions.zseek64_file = seekDevice;
    functions.zclose_file = closeDevice;
    functions.zerror_file = errorDevice;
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

void toZipTime(const QDateTime &time, tm_zip *out)
{
    const QDateTime local = time.toLocalTime();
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
    return date.isValid() && clock.isValid() ? QDateTime(date, clock) : QDateTime();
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

class ZipReader
{
public:
    explicit ZipReader(const QString &path)
        : m_file(path)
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
        if (!m_file.open(QIODevice::ReadOnly)) {
            *reason = m_file.errorString();
            return RestoreFailure::CannotOpen;
        }
        zlib_filefunc64_def io = deviceFunctions();
        m_zip = unzOpen2_64(&m_file, &io);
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
    std::vector<char> m_name;
    unzFile m_zip = nullptr;
};

// Unpacks the current entry through `buffer`, handing each piece to `sink` (when given).
// UNZ_OK only when the entry was read whole: as many bytes as its size says, and the CRC
// of what was read equal to the one stored (the library compares them when the last byte
// has been read). UNZ_ERRNO when the sink refused a piece.
int readEntry(unzFile zip, const unz_file_info64 &info, char *buffer,
              const std::function<bool(const char *, qint64)> &sink)
{
    if (info.flag & kEncryptedFlag)
        return UNZ_BADZIPFILE; // the archives are enciphered already; a password-protected ZIP is not ours
    int code = unzOpenCurrentFile(zip);
    if (code != UNZ_OK)
        return code;
    ZPOS64_T total = 0;
    for (;;) {
        const int got = unzReadCurrentFile(zip, buffer, unsigned(kBufferSize));
        if (got < 0) {
            unzCloseCurrentFile(zip);
            return got;
        }
        if (got == 0)
            break;
        total += ZPOS64_T(got);
        if (sink && !sink(buffer, got)) {
            unzCloseCurrentFile(zip);
            return UNZ_ERRNO;
        }
    }
    // Short of its size, the library has not compared the CRC: the entry is damaged.
    if (total != info.uncompressed_size) {
        unzCloseCurrentFile(zip);
        return UNZ_CRCERROR;
    }
    return unzCloseCurrentFile(zip);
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
        if (!PathRules::IsValidArchiveFileName(name))
            return fail(RestoreFailure::BadName, name);
        const QString key = fileKey(name);
        if (seen.contains(key))
            return fail(RestoreFailure::DuplicateName, name);
        seen.insert(key);
        // An archive file is never empty: an empty entry could only put an empty file in
        // place of an archive.
        if ((info.flag & kEncryptedFlag) || (info.compression_method != 0 && info.compression_method != Z_DEFLATED) ||
            info.uncompressed_size == 0)
            return fail(RestoreFailure::Damaged, name, UNZ_BADZIPFILE);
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

// Adds one file, streamed through the buffer. ZIP_OK, the library's code, or ZIP_ERRNO
// when the file cannot be read (with the reason).
int addFile(zipFile zip, Source *source, char *buffer, QString *reason)
{
    QFile file(source->path);
    if (!passes(Step::ReadSource, source->path)) {
        *reason = kSimulatedFailure;
        return ZIP_ERRNO;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        *reason = file.errorString();
        return ZIP_ERRNO;
    }
    zip_fileinfo info{};
    toZipTime(QFileInfo(source->path).lastModified(), &info.tmz_date);
    info.external_fa = kOwnerOnlyFile << 16;
    uLong flags = 0;
    const QByteArray name = encodeName(source->name, &flags);
    const int zip64 = file.size() >= 0xffffffffLL ? 1 : 0;
    // Deflate with Huffman coding only: the archives are enciphered, so the string matcher
    // of the other strategies would search in vain, at several times the cost, for the same size.
    int code =
        zipOpenNewFileInZip4_64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_BEST_SPEED,
                                0, -MAX_WBITS, 8, Z_HUFFMAN_ONLY, nullptr, 0, kVersionMadeBy, flags, zip64);
    if (code != ZIP_OK)
        return code;
    uLong crc = crc32(0, nullptr, 0);
    qint64 total = 0;
    for (;;) {
        const qint64 got = file.read(buffer, kBufferSize);
        if (got < 0) {
            *reason = file.errorString();
            zipCloseFileInZip(zip);
            return ZIP_ERRNO;
        }
        if (got == 0)
            break;
        crc = crc32(crc, reinterpret_cast<const Bytef *>(buffer), uInt(got));
        total += got;
        code = zipWriteInFileInZip(zip, buffer, unsigned(got));
        if (code != ZIP_OK)
            return code;
    }
    source->size = total;
    source->crc = crc;
    return zipCloseFileInZip(zip);
}

// Reads the finished ZIP file back: the same entries in the same order, each with the
// size and CRC of its file, and each unpacking whole to data of that CRC.
int checkWritten(const QString &path, const std::vector<Source> &sources, char *buffer, QString *reason)
{
    if (!passes(Step::Check, path)) {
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
        code = readEntry(reader.handle(), info, buffer, nullptr);
        if (code != UNZ_OK) {
            if (reader.file().error() != QFileDevice::NoError)
                *reason = reader.file().errorString();
            return code;
        }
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

    // An empty file is no archive and holds nothing; a backup holding it could not be
    // restored, as a restore refuses empty entries.
    std::vector<Source> sources;
    const QDir sourceFolder(folder);
    for (const QString &name : names) {
        if (name.isEmpty())
            continue;
        const QFileInfo info(sourceFolder.filePath(name));
        if (info.isFile() && info.size() == 0)
            continue;
        sources.push_back(Source{name, info.filePath()});
    }
    if (sources.empty())
        return fail(BackupFailure::NothingToSave, kCodeNotCreated);
    std::unique_ptr<char[]> buffer = newBuffer();
    if (!buffer)
        return fail(BackupFailure::CannotCreate, kCodeNotCreated, zipPath, qt_error_string(ENOMEM));

    // The new ZIP file is written beside the old one (one file system, so that it can take
    // the old one's place in one step), under a hidden name that says whose it is.
    const QFileInfo target(zipPath);
    FileReplace::TemporaryFile temporary;
    if (!passes(Step::CreateTemporary, zipPath))
        return fail(BackupFailure::CannotCreate, kCodeNotCreated, zipPath, kSimulatedFailure);
    if (!temporary.Create(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".tmp-")))
        return fail(BackupFailure::CannotCreate, kCodeNotCreated, zipPath, temporary.errorString());
    if (target.exists())
        temporary.setPermissions(QFile(zipPath).permissions()); // a replaced backup keeps its mode

    zlib_filefunc64_def io = deviceFunctions();
    zipFile zip = zipOpen2_64(&temporary, APPEND_STATUS_CREATE, nullptr, &io);
    if (!zip)
        return fail(BackupFailure::CannotCreate, kCodeNotCreated, zipPath, temporary.errorString());
    for (Source &source : sources) {
        QString reason;
        const int code = addFile(zip, &source, buffer.get(), &reason);
        if (code != ZIP_OK) {
            zipClose(zip, nullptr);
            if (reason.isEmpty() && temporary.error() != QFileDevice::NoError)
                return fail(BackupFailure::CannotAdd, code, zipPath, temporary.errorString());
            return fail(BackupFailure::CannotAdd, code, source.path, reason);
        }
    }
    const int closed = zipClose(zip, nullptr);
    if (closed != ZIP_OK)
        return fail(BackupFailure::CannotAdd, closed, zipPath, temporary.errorString());
    if (!FileReplace::SyncToDisk(temporary))
        return fail(BackupFailure::CannotAdd, ZIP_ERRNO, zipPath, temporary.errorString());
    temporary.close();

    QString reason;
    const int checked = checkWritten(temporary.fileName(), sources, buffer.get(), &reason);
    if (checked != UNZ_OK)
        return fail(BackupFailure::CheckFailed, checked, zipPath, reason);

    if (!passes(Step::Replace, zipPath))
        return fail(BackupFailure::CannotReplace, kCodeNotCreated, zipPath, kSimulatedFailure);
    if (!FileReplace::ReplaceFile(temporary.fileName(), zipPath, &reason))
        return fail(BackupFailure::CannotReplace, kCodeNotCreated, zipPath, reason);
    temporary.Keep(); // it is the backup now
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

RestoreResult Restore(const QString &zipPath, const QString &folder)
{
    RestoreResult result;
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
    std::unique_ptr<char[]> buffer = newBuffer();
    if (!buffer)
        return fail(RestoreFailure::CannotWrite, QString(), 0, folder, qt_error_string(ENOMEM));

    // Every entry unpacked and checked into a hidden temporary file beside its archive.
    // Until the last one is good, not one archive of the folder is touched; the temporary
    // files go away with these objects unless they have taken their archive's place.
    const QDir dir(folder);
    std::vector<std::unique_ptr<FileReplace::TemporaryFile>> unpacked;
    int code = unzGoToFirstFile(reader.handle());
    for (const QString &name : std::as_const(result.names)) {
        if (code != UNZ_OK)
            return fail(RestoreFailure::Damaged, name, code);
        unz_file_info64 info{};
        QByteArray storedName;
        code = reader.current(&info, &storedName);
        if (code != UNZ_OK)
            return fail(RestoreFailure::Damaged, name, code);

        const QString target = dir.filePath(name);
        const QFileInfo targetInfo(target);
        if (targetInfo.isDir() && !targetInfo.isSymLink())
            return fail(RestoreFailure::CannotWrite, name, 0, target, qt_error_string(EISDIR));
        auto temporary = std::make_unique<FileReplace::TemporaryFile>();
        if (!passes(Step::CreateTemporary, target))
            return fail(RestoreFailure::CannotWrite, name, 0, target, kSimulatedFailure);
        if (!temporary->Create(dir.filePath(QLatin1Char('.') + name + QStringLiteral(".restore-"))))
            return fail(RestoreFailure::CannotWrite, name, 0, target, temporary->errorString());
        if (targetInfo.exists())
            temporary->setPermissions(QFile(target).permissions()); // a replaced archive keeps its mode

        QFile *out = temporary.get();
        code = readEntry(reader.handle(), info, buffer.get(),
                         [out](const char *data, qint64 size) { return out->write(data, size) == size; });
        if (code == UNZ_ERRNO && out->error() != QFileDevice::NoError)
            return fail(RestoreFailure::CannotWrite, name, 0, target, out->errorString());
        if (code != UNZ_OK) {
            if (reader.file().error() != QFileDevice::NoError)
                return fail(RestoreFailure::CannotOpen, name, code, zipPath, reader.file().errorString());
            return fail(RestoreFailure::Damaged, name, code);
        }
        if (!out->flush())
            return fail(RestoreFailure::CannotWrite, name, 0, target, out->errorString());
        const QDateTime modified = fromZipTime(info.tmu_date);
        if (modified.isValid())
            out->setFileTime(modified, QFileDevice::FileModificationTime);
        out->close();
        unpacked.push_back(std::move(temporary));
        code = unzGoToNextFile(reader.handle());
    }

    // All good: on the disk first, then each one in its archive's place.
    QStringList paths;
    for (const std::unique_ptr<FileReplace::TemporaryFile> &file : unpacked)
        paths << file->fileName();
    QString reason;
    if (!FileReplace::SyncFilesToDisk(paths, &reason))
        return fail(RestoreFailure::CannotWrite, QString(), 0, folder, reason);
    for (size_t n = 0; n < unpacked.size(); ++n) {
        const QString &name = result.names.at(qsizetype(n));
        const QString target = dir.filePath(name);
        const bool existed = WouldReplace(target);
        if (!passes(Step::Replace, target))
            reason = kSimulatedFailure;
        else if (FileReplace::ReplaceFile(unpacked[n]->fileName(), target, &reason, false))
            reason.clear();
        if (!reason.isEmpty()) {
            FileReplace::SyncFolder(dir.absolutePath());
            return fail(RestoreFailure::CannotWrite, name, 0, target, reason);
        }
        unpacked[n]->Keep(); // it is the archive now
        (existed ? result.replaced : result.added) << name;
    }
    FileReplace::SyncFolder(dir.absolutePath());
    return result;
}

void SetFaultHook(std::function<bool(Step step, const QString &path)> hook)
{
    faultHook() = std::move(hook);
}

} // namespace ZipBackup

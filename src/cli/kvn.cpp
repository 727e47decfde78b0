// kvn: the command-line companion of Tessaveldrimoor. Reads, writes, re-keys and searches
// archive files with the same reader and writer as the program.

#include "BuildVersion.h"
#include "cli/KvnBackup.h"
#include "cli/KvnCommon.h"
#include "core/archive/ArchiveText.h"
#include "core/archive/PathRules.h"
#include "core/history/HistorySettings.h"
#include "core/settings/CIni.h"
#include "core/settings/ProgramLocations.h"
#include "core/store/ArchiveFile.h"
#include "core/store/CRandomRange.h"
#include "core/store/FolderJournal.h"
#include "core/store/FileStamp.h"
#include "core/store/FolderRekey.h"
#include "core/store/MemoryTuning.h"
#include "core/store/ProcessHardening.h"
#include "core/store/Rc4Crypt.h"
#include "core/store/SecureWipe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QStringList>

#include <QScopeGuard>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#if defined(Q_OS_WIN)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

using namespace Kvn;

const char kHelp[] =
    "Usage: kvn [OPTIONS] COMMAND ARGUMENTS\n"
    "\n"
    "Reads and writes Tessaveldrimoor archives (*.kvn).\n"
    "\n"
    "Commands:\n"
    "  cat ARCHIVE          print the text of the archive, bytes as stored (CR LF line ends)\n"
    "  write ARCHIVE        store standard input as the text of the archive, bytes as given;\n"
    "                       an existing archive is replaced only when the password opens it,\n"
    "                       and a version-1 archive (whose password cannot be checked) only\n"
    "                       with --replace-unchecked. It keeps its version (1 becomes 2); a new\n"
    "                       archive gets the version of Setup/NewArchiveFormat (default 3)\n"
    "  info ARCHIVE         show version, lengths and (version 3) key-derivation costs with\n"
    "                       the time one derivation with them takes here, and whether the\n"
    "                       password fits\n"
    "  passwd ARCHIVE...    encipher the archives under a new password, all or none (each\n"
    "                       folder's under its journal; every archive must open with the\n"
    "                       current password, or with the new one already: that counts as\n"
    "                       done, so running the same command again finishes one that was\n"
    "                       stopped); prints changed NAME or unchanged NAME for each; each\n"
    "                       keeps its version unless --format says otherwise\n"
    "  passwd --all FOLDER  the same for every archive of FOLDER that opens with the current\n"
    "                       password, all or none; each keeps its version, version-1 archives\n"
    "                       and files that are no archives are left out and named\n"
    "  passwd --all --format 3 FOLDER\n"
    "                       the same, and every one is saved in version 3. Give the current\n"
    "                       password again as the new one to convert the archives without\n"
    "                       changing their password: those that are version 3 already are\n"
    "                       then left as they are. Archives under other passwords are named\n"
    "  grep TEXT FOLDER     search every archive of FOLDER for TEXT, without regard to case;\n"
    "                       prints ARCHIVE:LINE:TEXT for each line found (archive texts are\n"
    "                       read as the program reads them: UTF-8, else Windows-1252)\n"
    "  backup WORKING_FOLDER DEST_FOLDER\n"
    "                       save every archive of WORKING_FOLDER, as it is, into\n"
    "                       DEST_FOLDER/Tessaveldrimoor.ZIP; a previous backup there is\n"
    "                       replaced only by a complete, checked one\n"
    "  restore DEST_FOLDER WORKING_FOLDER\n"
    "                       bring every archive of DEST_FOLDER/Tessaveldrimoor.ZIP back into\n"
    "                       WORKING_FOLDER, replacing archives of the same name, without\n"
    "                       asking; only when the whole backup is good. Prints what it\n"
    "                       replaced and added\n"
    "\n"
    "Options:\n"
    "  --password-fd N      read the password from file descriptor N (one line)\n"
    "  --new-password-fd N  read the new password (passwd) from file descriptor N (one line)\n"
    "  --password-stdin     read the password, then for passwd the new password, as lines\n"
    "                       of standard input (not with write)\n"
    "  --settings FILE      settings file with Setup/DefaultKeyHex, Setup/NewArchiveFormat and\n"
    "                       Setup/NewArchiveKdf (default, when present: the program's\n"
    "                       Tessaveldrimoor.ini: beside kvn in a portable copy, in\n"
    "                       ~/.config/ZEMRIT in an installed one)\n"
    "  --crlf               write: turn each LF not preceded by CR into CR LF, as the program\n"
    "                       stores line ends\n"
    "  --format 2|3         write, passwd: save in this archive version. 3, the default for\n"
    "                       new archives, is the modern protection (Argon2id and\n"
    "                       XChaCha20-Poly1305: a guess costs a slow key derivation, and a\n"
    "                       changed file is told from a wrong password), which older copies of\n"
    "                       the program cannot open. 2 is what every copy opens, but anyone\n"
    "                       holding the file reads its first characters without the password,\n"
    "                       one archive whose text is known gives away the others under the\n"
    "                       same password, and a guess costs microseconds. passwd --all takes\n"
    "                       only --format 3\n"
    "  --replace-unchecked  write: replace a version-1 archive although the password cannot be\n"
    "                       checked (a mistyped password would then protect the new text)\n"
    "  --help               show this help\n"
    "  --version            show the version of kvn\n"
    "\n"
    "Without a password option the password is asked on the terminal, without echo (a new\n"
    "password twice). An empty password means no password. Passwords are never taken from\n"
    "the command line or the environment.\n"
    "\n"
    "Exit codes:\n"
    "   0  success (grep: at least one line found; passwd --all: at least one archive changed,\n"
    "      or with --format 3 and the same password, every archive that opens is version 3)\n"
    "   1  grep: no line found\n"
    "   2  wrong use: unknown command or option, missing argument\n"
    "   3  no password could be read, or the new passwords differ\n"
    "   4  a file or folder cannot be opened or read\n"
    "   5  not an archive\n"
    "   6  wrong password (info: the password does not fit; passwd --all: no archive of the\n"
    "      folder opens with it); in version 3 a damaged header check ends here too\n"
    "   7  damaged archive: the file ends inside the text or the check marker, or (version 3)\n"
    "      the header is one no archive has or the text was changed or damaged\n"
    "   8  not enough memory for the text\n"
    "   9  the archive or standard output cannot be written (the archive is unchanged)\n"
    "  10  the settings file cannot be used\n"
    "  11  grep: some archives could not be searched (lines found in the others are printed)\n"
    "  12  passwd, write: a version-1 archive, whose password cannot be checked\n"
    "  13  another program kept writing into the folder for 30 s (nothing was changed)\n"
    "  14  write, passwd: the archive was changed by another program after kvn read it\n"
    "      (it was not replaced)\n"
    "  20  backup: no archive in the working folder\n"
    "  21  backup: the backup file could not be written (a previous one is unchanged)\n"
    "  22  restore: no backup file in the folder\n"
    "  23  restore: the backup file is not valid or damaged (nothing was changed)\n"
    "  24  restore: the working folder could not take the archives\n"
    "  25  backup: written, but files that are no archives or are damaged were left out\n"
    "\n"
    "Nothing is written when kvn fails.\n"
    "\n"
    "Before it reads or writes, kvn finishes in the folders it works in a password change or\n"
    "restore that was stopped midway, and removes the hidden .NAME.kvn.tmp-XXXXXX files that\n"
    "killed saves left (only its own regular files, and only while no writer holds the\n"
    "folder).\n";

struct Options
{
    QString command;
    QStringList operands;
    int passwordFd = -1;
    int newPasswordFd = -1;
    bool passwordStdin = false;
    bool crlf = false;
    bool replaceUnchecked = false;
    bool all = false;
    bool help = false;
    bool version = false;
    int format = 0; // --format: 2 or 3; 0 when not given
    QString settingsFile;
};

// A failure to report: the message (after "kvn: ") and the exit code.
struct Failure
{
    int code = ExitOk;
    QString message;
    explicit operator bool() const { return code != ExitOk; }
};

Failure fail(int code, const QString &message)
{
    return Failure{code, message};
}

int report(const Failure &failure)
{
    if (failure)
        PrintError(failure.message);
    return failure.code;
}

// ---- Low-level input and output --------------------------------------------------------

// Standard streams that were closed when kvn started.
struct ClosedStreams
{
    bool input = false;
    bool output = false;
};
ClosedStreams closedStreams;

// Notes which standard streams are closed and, on POSIX, fills their descriptors with
// /dev/null before anything else is opened: otherwise the next file or pipe opened takes
// descriptor 0 or 1, and kvn would read its text from it, or write a deciphered text into it.
// /dev/null is opened for reading only, so nothing written there is lost without an error.
void reserveStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
#if defined(Q_OS_WIN)
        const bool closed = _get_osfhandle(fd) < 0;
#else
        const bool closed = ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
        if (closed) {
            const int opened = ::open("/dev/null", O_RDONLY);
            if (opened >= 0 && opened != fd) {
                ::dup2(opened, fd);
                ::close(opened);
            }
        }
#endif
        if (closed && fd == 0)
            closedStreams.input = true;
        if (closed && fd == 1)
            closedStreams.output = true;
    }
}

qint64 readFd(int fd, char *buffer, qint64 size)
{
    for (;;) {
#if defined(Q_OS_WIN)
        const qint64 got = _read(fd, buffer, unsigned(qMin<qint64>(size, 1 << 30)));
#else
        const qint64 got = ::read(fd, buffer, size_t(size));
#endif
        if (got < 0 && errno == EINTR)
            continue;
        return got;
    }
}

bool writeAllToStdout(const QByteArray &bytes)
{
    if (closedStreams.output) {
        errno = EBADF;
        return false;
    }
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
#if defined(Q_OS_WIN)
        const qint64 done = _write(1, data, unsigned(qMin<qint64>(left, 1 << 30)));
#else
        const qint64 done = ::write(1, data, size_t(left));
#endif
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        left -= done;
    }
    return true;
}

// Why standard output could not be written, as the message says it.
QString standardOutputFailure()
{
    const QString reason = closedStreams.output ? QStringLiteral("it is closed")
                                                : QString::fromLocal8Bit(std::strerror(errno));
    return QStringLiteral("cannot write to standard output: %1").arg(reason);
}

// How much a regular file has left to read from where fd stands; -1 for other input (a
// pipe, a terminal) or a size that cannot be told.
qint64 knownInputSize(int fd)
{
#if defined(Q_OS_WIN)
    struct _stat64 status;
    if (_fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)
        return -1;
    const qint64 position = _lseeki64(fd, 0, SEEK_CUR);
#else
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    const qint64 position = ::lseek(fd, 0, SEEK_CUR);
#endif
    if (position < 0 || position > status.st_size)
        return -1;
    return status.st_size - position;
}

// Reads everything up to the end of input (the text of an archive); false on a read
// error. Input of a known size is read into one buffer of that size. Other input is read
// in blocks that move into one buffer of the whole size at the end, so the text is copied
// at most once and never stands in a buffer twice its size. What it lets go of is wiped.
bool readAllFd(int fd, QByteArray *out)
{
    constexpr qint64 kBlock = 1024 * 1024;
    constexpr qint64 kLargest = qint64(std::numeric_limits<qsizetype>::max() / 2);
    std::vector<QByteArray> blocks;
    const auto wipeBlocks = qScopeGuard([&blocks] {
        for (QByteArray &block : blocks)
            SecureWipe(block);
    });
    const qint64 known = knownInputSize(fd);
    qint64 total = 0;
    qint64 used = 0; // of the last block
    bool probed = false; // the block of a known size is full: is there more?
    for (;;) {
        if (blocks.empty() || used == blocks.back().size()) {
            if (!blocks.empty())
                blocks.back().resize(used);
            // A file of a known size gets its block, then one byte to see that it ends
            // there (it may have grown meanwhile).
            qint64 size = kBlock;
            if (blocks.empty() && known >= 0 && known < kLargest)
                size = known;
            else if (blocks.size() == 1 && known >= 0 && !probed)
                size = 0;
            if (size == 0) {
                char probe;
                const qint64 got = readFd(fd, &probe, 1);
                if (got < 0)
                    return false;
                if (got == 0)
                    break;
                probed = true;
                blocks.emplace_back(kBlock, Qt::Uninitialized);
                blocks.back()[0] = probe;
                used = 1;
                ++total;
                continue;
            }
            blocks.emplace_back(size, Qt::Uninitialized);
            used = 0;
            continue;
        }
        const qint64 got = readFd(fd, blocks.back().data() + used, blocks.back().size() - used);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        used += got;
        total += got;
    }
    if (!blocks.empty())
        blocks.back().resize(used);
    if (blocks.size() == 1) {
        SecureWipe(*out);
        *out = std::move(blocks.front());
        blocks.clear();
        return true;
    }
    QByteArray whole(total, Qt::Uninitialized);
    qint64 at = 0;
    for (QByteArray &block : blocks) {
        std::memcpy(whole.data() + at, block.constData(), size_t(block.size()));
        at += block.size();
        SecureWipe(block);
        block = QByteArray();
    }
    blocks.clear();
    // The blocks' pages go back to the system before the archive is built from the text.
    MemoryTuning::ReleaseFreedHeap();
    SecureWipe(*out);
    *out = std::move(whole);
    return true;
}

// A byte added to a buffer that holds a secret. When the buffer must grow, its bytes move
// to a larger one and the old one is wiped before it is released.
void appendSecret(QByteArray *secret, char c)
{
    if (secret->size() == secret->capacity()) {
        QByteArray larger;
        larger.reserve(qMax<qsizetype>(64, 2 * secret->capacity()));
        larger.append(secret->constData(), secret->size());
        SecureWipe(*secret);
        *secret = std::move(larger);
    }
    secret->append(c);
}

// Wipes a buffer that held a password when the scope it was read in ends, however the
// command ends.
class WipedOnExit
{
public:
    explicit WipedOnExit(QByteArray &secret)
        : m_secret(secret)
    {
    }
    ~WipedOnExit() { SecureWipe(m_secret); }
    WipedOnExit(const WipedOnExit &) = delete;
    WipedOnExit &operator=(const WipedOnExit &) = delete;

private:
    QByteArray &m_secret;
};

// One line from a descriptor, read a byte at a time so nothing after the line is taken
// (a second password may follow on the same descriptor). The line end is not kept.
Failure readPasswordLine(int fd, QByteArray *line)
{
    SecureWipe(*line);
    line->clear();
    bool any = false;
    for (;;) {
        char c;
        const qint64 got = readFd(fd, &c, 1);
        if (got < 0)
            return fail(ExitPassword, QStringLiteral("cannot read the password from descriptor %1: %2")
                                          .arg(fd)
                                          .arg(QString::fromLocal8Bit(std::strerror(errno))));
        if (got == 0)
            break;
        any = true;
        if (c == '\n')
            break;
        appendSecret(line, c);
    }
    if (!any)
        return fail(ExitPassword, QStringLiteral("no password on descriptor %1").arg(fd));
    if (line->endsWith('\r'))
        line->chop(1);
    return Failure();
}

// Asks on the terminal with echo off.
Failure askTerminal(const char *prompt, QByteArray *line)
{
    SecureWipe(*line);
    line->clear();
#if defined(Q_OS_WIN)
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE)
        return fail(ExitPassword, QStringLiteral("no terminal to ask the password on; use --password-fd or --password-stdin"));
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    DWORD mode = 0;
    GetConsoleMode(input, &mode);
    SetConsoleMode(input, mode & ~DWORD(ENABLE_ECHO_INPUT));
    char c;
    DWORD got = 0;
    while (ReadFile(input, &c, 1, &got, nullptr) && got == 1 && c != '\n')
        appendSecret(line, c);
    SetConsoleMode(input, mode);
    CloseHandle(input);
    std::fprintf(stderr, "\n");
#else
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
    if (tty < 0)
        return fail(ExitPassword, QStringLiteral("no terminal to ask the password on; use --password-fd or --password-stdin"));
    if (::write(tty, prompt, std::strlen(prompt)) < 0) {
        ::close(tty);
        return fail(ExitPassword, QStringLiteral("cannot write to the terminal"));
    }
    termios saved {};
    const bool isTerminal = tcgetattr(tty, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    const Failure failure = readPasswordLine(tty, line);
    if (isTerminal)
        tcsetattr(tty, TCSAFLUSH, &saved);
    ::close(tty);
    if (failure)
        return fail(ExitPassword, QStringLiteral("no password was typed"));
#endif
    if (line->endsWith('\r'))
        line->chop(1);
    return Failure();
}

// ---- Passwords -------------------------------------------------------------------------

// A password that makes something new, asked on the terminal: typed twice, and refused
// with `differ` when the two differ.
Failure askTwice(const char *repeatPrompt, const QString &differ, QByteArray *password)
{
    if (Failure failure = askTerminal("New password: ", password))
        return failure;
    QByteArray again;
    const WipedOnExit wipeAgain(again);
    if (Failure failure = askTerminal(repeatPrompt, &again))
        return failure;
    if (again != *password)
        return fail(ExitPassword, differ);
    return Failure();
}

// The password of an archive. `confirm`: asked on the terminal, it is typed twice (a
// password that makes a new archive).
Failure currentPassword(const Options &options, bool confirm, QByteArray *password)
{
    if (options.passwordFd >= 0)
        return readPasswordLine(options.passwordFd, password);
    if (options.passwordStdin)
        return readPasswordLine(0, password);
    if (confirm)
        return askTwice("Repeat the password: ", QStringLiteral("the passwords differ"), password);
    return askTerminal("Password: ", password);
}

Failure newPassword(const Options &options, QByteArray *password)
{
    if (options.newPasswordFd >= 0)
        return readPasswordLine(options.newPasswordFd, password);
    if (options.passwordStdin)
        return readPasswordLine(0, password);
    return askTwice("Repeat the new password: ", QStringLiteral("the new passwords differ"), password);
}

// passwd's two passwords, wiped when they go.
struct PasswordChange
{
    QByteArray oldPassword;
    QByteArray password; // the new one
    const WipedOnExit wipeOldPassword{oldPassword};
    const WipedOnExit wipePassword{password};
};

// The current password, then the new one.
Failure readPasswordChange(const Options &options, PasswordChange *passwords)
{
    if (Failure failure = currentPassword(options, false, &passwords->oldPassword))
        return failure;
    return newPassword(options, &passwords->password);
}

// ---- Archive results -------------------------------------------------------------------

// A version-3 header check that fails says only that the keys do not fit it: a wrong
// password, or a salt, nonce or check changed on the way.
QString wrongPassword(const ArchiveFile::ReadResult &result)
{
    return result.version == 3 ? QStringLiteral(": wrong password (or a damaged header)")
                               : QStringLiteral(": wrong password");
}

QString damagedHeader()
{
    return QStringLiteral(": damaged: the header is cut short or holds values no archive has");
}

Failure readFailure(const QString &path, const ArchiveFile::ReadResult &result)
{
    const QString name = QDir::toNativeSeparators(path);
    switch (result.code) {
    case 0:
        return Failure();
    case ArchiveFile::NoMemory:
        return fail(ExitNoMemory, name + QStringLiteral(": not enough memory for the text"));
    case ArchiveFile::EndsInText:
        return fail(ExitDamaged, name + QStringLiteral(": the file ends inside the text"));
    case ArchiveFile::ReadError:
        return fail(ExitCannotRead, result.errorText);
    case ArchiveFile::NotArchive:
        return fail(ExitNotArchive, name + QStringLiteral(": not an archive"));
    case ArchiveFile::WrongPassword:
        if (result.versionKnown)
            return fail(ExitWrongPassword, name + wrongPassword(result));
        return fail(ExitDamaged, name + QStringLiteral(": the file ends inside the check marker"));
    case ArchiveFile::Damaged:
        // Refused before the password was checked: the header. After it: the text.
        if (!result.versionKnown)
            return fail(ExitDamaged, name + damagedHeader());
        return fail(ExitDamaged, name + QStringLiteral(": damaged: the text was changed or the file is cut or "
                                                       "altered (the password is right)"));
    default:
        return fail(ExitCannotRead, name + QStringLiteral(": error %1").arg(result.code));
    }
}

Failure writeFailure(const ArchiveFile::WriteResult &result)
{
    if (result.code == 0)
        return Failure();
    return fail(ExitCannotWrite, QStringLiteral("cannot save (the archive is unchanged): ") + result.errorText);
}

// The version a new archive gets: Setup/NewArchiveFormat of the settings file (version 2
// only when it says 2).
int newArchiveFormat = 3;

// The version an archive is saved in: the one asked for, else the one it has (version 1
// becomes 2), else for a new archive the setting's.
int saveFormat(const Options &options, int existingVersion)
{
    if (options.format != 0)
        return options.format;
    if (existingVersion != 0)
        return existingVersion == 3 ? 3 : 2;
    return newArchiveFormat;
}

CRandomRange &randomSource()
{
    static CRandomRange random;
    static bool seeded = false;
    if (!seeded) {
        random.SetRange(127, 255);
        random.Seed();
        seeded = true;
    }
    return random;
}

// ---- Commands --------------------------------------------------------------------------

Failure runCat(const Options &options)
{
    QByteArray password;
    const WipedOnExit wipePassword(password);
    if (Failure failure = currentPassword(options, false, &password))
        return failure;
    const QString path = options.operands.at(0);
    const ArchiveFile::ReadResult result = ArchiveFile::Read(path, password);
    if (Failure failure = readFailure(path, result))
        return failure;
    if (!writeAllToStdout(result.text))
        return fail(ExitCannotWrite, standardOutputFailure());
    return Failure();
}

QByteArray toCrLf(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + text.count('\n'));
    char previous = 0;
    for (const char c : text) {
        if (c == '\n' && previous != '\r')
            out.append('\r');
        out.append(c);
        previous = c;
    }
    return out;
}

Failure runWrite(const Options &options)
{
    if (options.passwordStdin || options.passwordFd == 0)
        return fail(ExitUsage, QStringLiteral("write takes the text from standard input; give the password with "
                                              "--password-fd N (N other than 0) or on the terminal"));
    if (closedStreams.input)
        return fail(ExitCannotRead, QStringLiteral("standard input is closed; write stores the text given "
                                                   "on standard input"));
    const QString path = options.operands.at(0);
    const bool exists = QFileInfo::exists(path);
    QByteArray password;
    const WipedOnExit wipePassword(password);
    if (Failure failure = currentPassword(options, !exists, &password))
        return failure;
    int existingVersion = 0;
    // The file as it is before it is read: only that file is replaced (or, for a new
    // archive, only where none appeared meanwhile).
    const FileStamp read = FileStamp::Of(path);
    // Replace only what the password opens: a mistyped password or a file that is no
    // archive must not be overwritten. A version-1 archive opens with any password, so it
    // is replaced only when the user says so.
    if (exists) {
        const ArchiveFile::ReadResult old = ArchiveFile::Read(path, password);
        if (Failure failure = readFailure(path, old))
            return failure;
        existingVersion = old.version;
        if (!old.version2 && !options.replaceUnchecked)
            return fail(ExitVersion1, QDir::toNativeSeparators(path)
                            + QStringLiteral(": a version-1 archive; its password cannot be checked, so a "
                                             "mistyped one would protect the new text. Open it in "
                                             "Tessaveldrimoor and save it first, or give --replace-unchecked"));
    }
    QByteArray text;
    const WipedOnExit wipeText(text);
    if (!readAllFd(0, &text))
        return fail(ExitCannotRead, QStringLiteral("cannot read standard input: %1")
                                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (options.crlf) {
        QByteArray crlf = toCrLf(text);
        SecureWipe(text);
        text = std::move(crlf);
    }
    // One writer of the folder at a time; under its lock nothing of ours changes the file
    // between this look and the save.
    const auto held = HoldFolder(QFileInfo(path).absolutePath());
    if (!held)
        return Failure{ExitFolderBusy, QString()};
    if (read.ChangedAt(path))
        return fail(ExitChangedMeanwhile, QDir::toNativeSeparators(path)
                                              + (exists ? QStringLiteral(": changed by another program after it was "
                                                                         "read; not replaced (the text was not saved)")
                                                        : QStringLiteral(": created by another program meanwhile; not "
                                                                         "replaced (the text was not saved)")));
    return writeFailure(ArchiveFile::Write(path, password, text, randomSource(), saveFormat(options, existingVersion)));
}

Failure runInfo(const Options &options)
{
    const QString path = options.operands.at(0);
    const ArchiveFile::HeaderInfo header = ArchiveFile::ReadHeader(path);
    if (header.code == ArchiveFile::ReadError)
        return fail(ExitCannotRead, header.errorText);
    if (header.code == ArchiveFile::Damaged)
        return fail(ExitDamaged, QDir::toNativeSeparators(path) + damagedHeader());
    if (header.code != 0)
        return fail(ExitNotArchive, QDir::toNativeSeparators(path) + QStringLiteral(": not an archive"));
    QByteArray password;
    const WipedOnExit wipePassword(password);
    if (Failure failure = currentPassword(options, false, &password))
        return failure;
    const ArchiveFile::ReadResult result = ArchiveFile::Read(path, password);

    QString out;
    out += QStringLiteral("Archive:       %1\n").arg(QDir::toNativeSeparators(path));
    out += QStringLiteral("Version:       %1\n").arg(header.version);
    out += QStringLiteral("File size:     %1 bytes\n").arg(header.fileSize);
    out += QStringLiteral("Text length:   %1 bytes\n").arg(header.textLength);
    if (header.version == 3) {
        out += QStringLiteral("Protection:    Argon2id and XChaCha20-Poly1305\n");
        out += QStringLiteral("Key costs:     Argon2id, %1 %2 over %3 KiB, salt %4\n")
                   .arg(header.kdf.opsLimit)
                   .arg(header.kdf.opsLimit == 1 ? QStringLiteral("pass") : QStringLiteral("passes"))
                   .arg(header.kdf.memoryKiB)
                   .arg(QString::fromLatin1(header.salt.toHex()));
        // What a guess costs: one derivation with these costs, timed now.
        const double seconds = ArchiveFile::TimeOneDerivation(header.kdf);
        out += seconds < 0 ? QStringLiteral("Guess cost:    not timed (no memory for one derivation here)\n")
                           : QStringLiteral("Guess cost:    one derivation here: %1 s (timed now with a throwaway "
                                            "password and salt)\n")
                                 .arg(seconds, 0, 'f', 2);
    } else {
        const qint64 markerEnd = 31 + qint64(header.fillerLength) + header.textLength + (header.version2 ? 6 : 0);
        out += QStringLiteral("Filler length: %1 bytes\n").arg(header.fillerLength);
        if (header.fileSize >= markerEnd)
            out += QStringLiteral("After the %1: %2 bytes\n")
                       .arg(header.version2 ? QStringLiteral("marker") : QStringLiteral("text"))
                       .arg(header.fileSize - markerEnd);
    }
    Failure outcome;
    QString fits;
    if (result.code == 0 && !result.version2) {
        fits = QStringLiteral("cannot be checked (version-1 archives carry no check marker)");
    } else if (result.code == 0) {
        fits = QStringLiteral("fits");
    } else if (result.code == ArchiveFile::WrongPassword && result.versionKnown) {
        fits = result.version == 3 ? QStringLiteral("does not fit (or the header is damaged)")
                                   : QStringLiteral("does not fit");
        outcome = fail(ExitWrongPassword, QDir::toNativeSeparators(path) + wrongPassword(result));
    } else {
        outcome = readFailure(path, result);
        fits = QStringLiteral("unknown: ") + outcome.message;
    }
    out += QStringLiteral("Password:      %1\n").arg(fits);
    if (!writeAllToStdout(out.toLocal8Bit()) && !outcome)
        return fail(ExitCannotWrite, standardOutputFailure());
    return outcome;
}

Failure version1Failure(const QString &path)
{
    return fail(ExitVersion1, QDir::toNativeSeparators(path)
                                  + QStringLiteral(": a version-1 archive; its password cannot be checked. "
                                                   "Open it in Tessaveldrimoor and save it first"));
}

Failure runPasswd(const Options &options)
{
    PasswordChange passwords;
    if (Failure failure = readPasswordChange(options, &passwords))
        return failure;
    const QByteArray &oldPassword = passwords.oldPassword;
    const QByteArray &password = passwords.password;

    // Every archive must open before any is touched: with the current password, or with
    // the new one already (a change that was stopped midway, run again).
    Failure first;
    for (const QString &path : options.operands) {
        ArchiveFile::ReadResult result = ArchiveFile::Read(path, oldPassword);
        if (result.code == ArchiveFile::WrongPassword && result.versionKnown) {
            ArchiveFile::ReadResult again = ArchiveFile::Read(path, password);
            SecureWipe(again.text);
            if (again.code == 0 && again.version2)
                continue;
        }
        SecureWipe(result.text);
        Failure failure = readFailure(path, result);
        if (!failure && !result.version2)
            failure = version1Failure(path);
        if (failure) {
            PrintError(failure.message);
            if (!first)
                first = failure;
        }
    }
    if (first)
        return fail(first.code, QStringLiteral("no archive was changed"));

    // One writer of each folder at a time, the folders taken in one order so that two runs
    // never wait for each other. Under the locks each archive is read once more: what is
    // written is what the file holds now.
    QStringList folders;
    for (const QString &path : options.operands)
        folders << QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    folders.removeAll(QString());
    folders.sort();
    folders.removeDuplicates();
    std::vector<std::unique_ptr<FolderJournal::FolderLock>> held;
    for (const QString &folder : std::as_const(folders)) {
        held.push_back(HoldFolder(folder));
        if (!held.back())
            return Failure{ExitFolderBusy, QString()};
    }
    const FolderRekey::Result result =
        FolderRekey::RekeyFiles(options.operands, oldPassword, password, randomSource(), options.format);
    QByteArray out;
    for (const QString &path : result.changed)
        out += QStringLiteral("changed %1\n").arg(QDir::toNativeSeparators(path)).toLocal8Bit();
    for (const QString &path : result.unchanged)
        out += QStringLiteral("unchanged %1: it opens with the new password already\n")
                   .arg(QDir::toNativeSeparators(path))
                   .toLocal8Bit();
    if (!writeAllToStdout(out) && result.ok())
        return fail(ExitCannotWrite, standardOutputFailure());
    const QString name = QDir::toNativeSeparators(result.file);
    switch (result.failure) {
    case FolderRekey::Failure::None:
    case FolderRekey::Failure::NothingToChange:
        return Failure();
    case FolderRekey::Failure::CannotOpen: {
        // Changed between the check above and the change: told as the check tells it.
        ArchiveFile::ReadResult read;
        read.code = result.code;
        read.versionKnown = true;
        read.errorText = result.errorText;
        PrintError(readFailure(result.file, read).message);
        return fail(readFailure(result.file, read).code, QStringLiteral("no archive was changed"));
    }
    case FolderRekey::Failure::Version1:
        PrintError(version1Failure(result.file).message);
        return fail(ExitVersion1, QStringLiteral("no archive was changed"));
    case FolderRekey::Failure::NoMemory:
        return fail(ExitNoMemory, QStringLiteral("not enough memory for the text of %1; no archive was changed")
                                      .arg(name));
    case FolderRekey::Failure::ChangedMeanwhile:
        return fail(ExitChangedMeanwhile, QStringLiteral("%1 was changed by another program after it was read; no "
                                                         "archive was changed").arg(name));
    case FolderRekey::Failure::Stopped:
        if (!result.errorText.isEmpty())
            PrintError(result.errorText);
        return fail(ExitCannotWrite, QStringLiteral("stopped; the archives listed as changed have the new "
                                                    "password. Run the same command again to give it to "
                                                    "the others (the next kvn command in their folder or "
                                                    "start of the program does it too)"));
    case FolderRekey::Failure::CannotWrite:
        break;
    }
    if (!result.errorText.isEmpty())
        PrintError(result.errorText);
    return fail(ExitCannotWrite, QStringLiteral("cannot save %1 (error %2); no archive was changed")
                                     .arg(name)
                                     .arg(result.code));
}

QString describeLeftOut(const FolderRekey::LeftOut &file)
{
    switch (file.reason) {
    case FolderRekey::LeftOut::Version1:
        return QStringLiteral("a version-1 archive, whose password cannot be checked (open it in "
                              "Tessaveldrimoor and save it first)");
    case FolderRekey::LeftOut::NotArchive:
        return QStringLiteral("not an archive");
    case FolderRekey::LeftOut::Damaged:
        return QStringLiteral("damaged archive (error %1)").arg(file.code);
    case FolderRekey::LeftOut::ChangedMeanwhile:
        return QStringLiteral("changed by another program meanwhile (it keeps what that program saved)");
    case FolderRekey::LeftOut::CannotRead:
        break;
    }
    return QStringLiteral("cannot be read: ") + file.errorText;
}

// passwd --all FOLDER: every archive of the folder that opens with the password, at once.
Failure runPasswdAll(const Options &options)
{
    const QString given = options.operands.at(0);
    const QFileInfo info(given);
    if (!info.isDir())
        return fail(ExitCannotRead, QDir::toNativeSeparators(given) + QStringLiteral(": no such folder"));
    const QString folder = info.absoluteFilePath();
    PasswordChange passwords;
    if (Failure failure = readPasswordChange(options, &passwords))
        return failure;
    const QByteArray &oldPassword = passwords.oldPassword;
    const QByteArray &password = passwords.password;

    const auto held = HoldFolder(folder);
    if (!held)
        return Failure{ExitFolderBusy, QString()};
    const FolderRekey::Result result = FolderRekey::Rekey(folder, oldPassword, password, randomSource(), options.format);
    QByteArray out;
    for (const QString &name : result.changed)
        out += QStringLiteral("changed %1\n").arg(name).toLocal8Bit();
    for (const QString &name : result.unchanged)
        out += QStringLiteral("unchanged %1: version %2 already\n").arg(name).arg(options.format).toLocal8Bit();
    for (const FolderRekey::LeftOut &file : result.leftOut)
        out += QStringLiteral("left out %1: %2\n").arg(file.name, describeLeftOut(file)).toLocal8Bit();
    // A conversion names what stays in the older version: the archives of other passwords too.
    if (options.format != 0) {
        for (const QString &name : result.otherPassword)
            out += QStringLiteral("left out %1: it does not open with the password\n").arg(name).toLocal8Bit();
    }
    if (!writeAllToStdout(out) && result.ok())
        return fail(ExitCannotWrite, standardOutputFailure());
    if (!result.errorText.isEmpty())
        PrintError(result.errorText);
    switch (result.failure) {
    case FolderRekey::Failure::None:
        return Failure();
    case FolderRekey::Failure::NothingToChange:
        return fail(ExitWrongPassword,
                    QDir::toNativeSeparators(folder) + QStringLiteral(": no archive opens with the password"));
    case FolderRekey::Failure::NoMemory:
        return fail(ExitNoMemory, QStringLiteral("not enough memory for the text of %1; no archive was changed")
                                      .arg(result.file));
    case FolderRekey::Failure::ChangedMeanwhile:
        return fail(ExitChangedMeanwhile, QStringLiteral("every archive that opens with the password was changed by "
                                                         "another program after it was read; no archive was changed"));
    case FolderRekey::Failure::Stopped:
        return fail(ExitCannotWrite, QStringLiteral("stopped; the archives listed as changed have the new "
                                                    "password, the next kvn command in the folder or start "
                                                    "of the program gives it to the others"));
    case FolderRekey::Failure::CannotOpen: // for archives named one by one only
    case FolderRekey::Failure::Version1:
    case FolderRekey::Failure::CannotWrite:
        break;
    }
    return fail(ExitCannotWrite, QStringLiteral("cannot save %1 (error %2); no archive was changed")
                                     .arg(result.file)
                                     .arg(result.code));
}

// How grep's closing line names the archives that failed with `code` (readFailure's exit code).
QString notSearchedReason(int code)
{
    switch (code) {
    case ExitWrongPassword:
        return QStringLiteral("the password does not open");
    case ExitNotArchive:
        return QStringLiteral("not an archive");
    case ExitDamaged:
        return QStringLiteral("damaged");
    case ExitNoMemory:
        return QStringLiteral("not enough memory");
    default:
        return QStringLiteral("cannot be read");
    }
}

Failure runGrep(const Options &options)
{
    const QString needle = options.operands.at(0);
    if (needle.isEmpty())
        return fail(ExitUsage, QStringLiteral("grep needs a text to search for"));
    const QDir folder(options.operands.at(1));
    if (!folder.exists())
        return fail(ExitCannotRead, QDir::toNativeSeparators(options.operands.at(1)) + QStringLiteral(": no such folder"));
    QByteArray password;
    const WipedOnExit wipePassword(password);
    if (Failure failure = currentPassword(options, false, &password))
        return failure;

    // The archives the program lists for this folder; one that cannot be read is reported
    // below, not left out.
    const QStringList names = PathRules::ListFiles(folder.path(), QLatin1Char('*') + PathRules::kArchiveExtension, QDir::Name);
    bool found = false;
    // The archives not searched, by the reason told in the closing line: the password
    // that does not open them is only one of them.
    QMap<int, QStringList> notSearched;
    for (const QString &fileName : names) {
        const QString path = folder.filePath(fileName);
        const QString name = QFileInfo(fileName).completeBaseName();
        const ArchiveFile::ReadResult result = ArchiveFile::Read(path, password);
        if (Failure failure = readFailure(path, result)) {
            PrintError(failure.message);
            notSearched[failure.code] << name;
            continue;
        }
        // The text as the program shows it: UTF-8, or Windows-1252 for an archive written
        // on a Windows machine. Lines are printed in the terminal's encoding.
        QByteArray out;
        const QStringList lines = ArchiveText::Decode(result.text, nullptr).split(QLatin1Char('\n'));
        for (int number = 0; number < lines.size(); ++number) {
            QString line = lines.at(number);
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (!line.contains(needle, Qt::CaseInsensitive))
                continue;
            found = true;
            out += name.toLocal8Bit() + ':' + QByteArray::number(number + 1) + ':' + line.toLocal8Bit() + '\n';
        }
        if (!writeAllToStdout(out))
            return fail(ExitCannotWrite, standardOutputFailure());
    }
    if (!notSearched.isEmpty()) {
        QStringList parts;
        for (auto it = notSearched.cbegin(); it != notSearched.cend(); ++it)
            parts << notSearchedReason(it.key()) + QStringLiteral(": ") + it.value().join(QStringLiteral(", "));
        return fail(ExitSomeNotSearched, parts.join(QStringLiteral("; ")));
    }
    return found ? Failure() : Failure{ExitNoMatch, QString()};
}

// ---- Start-up --------------------------------------------------------------------------

Failure parseArguments(const QStringList &arguments, Options *options)
{
    bool optionsEnded = false;
    QStringList positional;
    for (int n = 1; n < arguments.size(); ++n) {
        QString argument = arguments.at(n);
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            positional << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString value;
        bool hasValue = false;
        const int equals = argument.indexOf(QLatin1Char('='));
        if (argument.startsWith(QLatin1String("--")) && equals > 0) {
            value = argument.mid(equals + 1);
            argument.truncate(equals);
            hasValue = true;
        }
        auto takeValue = [&](QString *out) -> Failure {
            if (!hasValue) {
                if (n + 1 >= arguments.size())
                    return fail(ExitUsage, argument + QStringLiteral(" needs a value"));
                value = arguments.at(++n);
            }
            *out = value;
            return Failure();
        };
        auto takeFd = [&](int *out) -> Failure {
            QString text;
            if (Failure failure = takeValue(&text))
                return failure;
            bool ok = false;
            const int fd = text.toInt(&ok);
            if (!ok || fd < 0)
                return fail(ExitUsage, argument + QStringLiteral(" needs a file descriptor number"));
            *out = fd;
            return Failure();
        };
        Failure failure;
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            options->help = true;
        else if (argument == QLatin1String("--version"))
            options->version = true;
        else if (argument == QLatin1String("--password-fd"))
            failure = takeFd(&options->passwordFd);
        else if (argument == QLatin1String("--new-password-fd"))
            failure = takeFd(&options->newPasswordFd);
        else if (argument == QLatin1String("--password-stdin"))
            options->passwordStdin = true;
        else if (argument == QLatin1String("--settings"))
            failure = takeValue(&options->settingsFile);
        else if (argument == QLatin1String("--crlf"))
            options->crlf = true;
        else if (argument == QLatin1String("--replace-unchecked"))
            options->replaceUnchecked = true;
        else if (argument == QLatin1String("--all"))
            options->all = true;
        else if (argument == QLatin1String("--format")) {
            QString text;
            failure = takeValue(&text);
            if (!failure && text != QLatin1String("2") && text != QLatin1String("3"))
                failure = fail(ExitUsage, QStringLiteral("--format takes 2 or 3"));
            if (!failure)
                options->format = text.toInt();
        }
        else
            failure = fail(ExitUsage, QStringLiteral("unknown option %1 (see kvn --help)").arg(argument));
        if (failure)
            return failure;
        if (hasValue && (argument == QLatin1String("--help") || argument == QLatin1String("--version")
                         || argument == QLatin1String("--crlf")
                         || argument == QLatin1String("--password-stdin")
                         || argument == QLatin1String("--replace-unchecked") || argument == QLatin1String("--all")))
            return fail(ExitUsage, argument + QStringLiteral(" takes no value"));
    }
    if (options->help || options->version)
        return Failure();
    if (options->passwordStdin && (options->passwordFd >= 0 || options->newPasswordFd >= 0))
        return fail(ExitUsage, QStringLiteral("--password-stdin cannot be combined with --password-fd or --new-password-fd"));
    if (positional.isEmpty())
        return fail(ExitUsage, QStringLiteral("no command given (see kvn --help)"));
    options->command = positional.takeFirst();
    options->operands = positional;

    struct Arity { const char *command; int minimum; int maximum; };
    static const Arity arities[] = {
        {"cat", 1, 1}, {"write", 1, 1}, {"info", 1, 1}, {"passwd", 1, -1}, {"grep", 2, 2}, {"backup", 2, 2}, {"restore", 2, 2},
    };
    for (const Arity &arity : arities) {
        if (options->command != QLatin1String(arity.command))
            continue;
        const int count = int(options->operands.size());
        if (count < arity.minimum || (arity.maximum >= 0 && count > arity.maximum))
            return fail(ExitUsage, QStringLiteral("wrong number of arguments for %1 (see kvn --help)").arg(options->command));
        if (options->crlf && options->command != QLatin1String("write"))
            return fail(ExitUsage, QStringLiteral("--crlf is for write only"));
        if (options->replaceUnchecked && options->command != QLatin1String("write"))
            return fail(ExitUsage, QStringLiteral("--replace-unchecked is for write only"));
        if (options->newPasswordFd >= 0 && options->command != QLatin1String("passwd"))
            return fail(ExitUsage, QStringLiteral("--new-password-fd is for passwd only"));
        if (options->all && options->command != QLatin1String("passwd"))
            return fail(ExitUsage, QStringLiteral("--all is for passwd only"));
        if (options->all && count != 1)
            return fail(ExitUsage, QStringLiteral("passwd --all takes one folder (see kvn --help)"));
        if (options->format != 0 && options->command != QLatin1String("write")
            && options->command != QLatin1String("passwd"))
            return fail(ExitUsage, QStringLiteral("--format is for write and passwd only"));
        // A folder is moved to the modern protection, never back from it.
        if (options->all && options->format == 2)
            return fail(ExitUsage, QStringLiteral("passwd --all takes --format 3 only (or none: each archive "
                                                  "keeps its version)"));
        return Failure();
    }
    return fail(ExitUsage, QStringLiteral("unknown command %1 (see kvn --help)").arg(options->command));
}

// The default key for archives without a password, from the settings file when it has one.
Failure loadDefaultKey(const Options &options)
{
    const bool named = !options.settingsFile.isEmpty();
    // Unnamed: the program's own settings file, found as the program finds it from this folder.
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString path = named ? options.settingsFile
                               : ProgramLocations::SettingsFile(programFolder, QStringLiteral("Tessaveldrimoor"),
                                                                ProgramLocations::IsPortable(programFolder));
    const QFileInfo info(path);
    if (!info.exists()) {
        if (named)
            return fail(ExitSettings, QDir::toNativeSeparators(path) + QStringLiteral(": no such settings file"));
        return Failure();
    }
    if (!info.isFile() || !info.isReadable())
        return fail(ExitSettings, QDir::toNativeSeparators(path) + QStringLiteral(": the settings file cannot be read"));
    CIni ini;
    ini.SetFile(path);
    newArchiveFormat = ini.ReadNumber(Setting::NewArchiveFormat) == 2 ? 2 : 3;
    ArchiveFile::UseKdfSetting(ini.ReadText(Setting::NewArchiveKdf));
    HistorySettings::Use(ini);
    const QString hex = ini.ReadText(Setting::DefaultKeyHex);
    if (hex.trimmed().isEmpty())
        return Failure();
    const QByteArray key = DefaultKeyFromHex(hex);
    // A key that cannot be read is refused rather than replaced by the built-in one: an
    // archive saved with the wrong key could not be opened by the program.
    if (key.isEmpty())
        return fail(ExitSettings, QDir::toNativeSeparators(path) + QStringLiteral(": %1/%2 is not hex text")
                                                                    .arg(SpecOf(Setting::DefaultKeyHex).section,
                                                                         SpecOf(Setting::DefaultKeyHex).key));
    SetDefaultKey(key);
    return Failure();
}

// The working folders the command works in: those of the archives named, or the folder named.
QStringList foldersOf(const Options &options)
{
    QStringList folders;
    if (options.command == QLatin1String("grep"))
        folders << options.operands.value(1);
    else if (options.command == QLatin1String("backup") || (options.command == QLatin1String("passwd") && options.all))
        folders << options.operands.value(0);
    else if (options.command == QLatin1String("restore"))
        folders << options.operands.value(1);
    else {
        for (const QString &path : options.operands)
            folders << QFileInfo(path).absolutePath();
    }
    folders.removeDuplicates();
    return folders;
}

// Runs the command. Running out of memory anywhere ends it with the memory code, never
// with an abort; whatever was being saved stays as it was.
Failure runCommand(const Options &options)
{
    try {
        // A change of password or a restore that was stopped midway is finished, and what
        // killed saves left is removed, before anything is read or written there.
        for (const QString &folder : foldersOf(options)) {
            if (QFileInfo(folder).isDir())
                FolderJournal::FinishIfFree(folder);
        }
        if (KvnBackup::IsCommand(options.command))
            return Failure{KvnBackup::Run(options.command, options.operands), QString()}; // it tells its own failures
        if (options.command == QLatin1String("cat"))
            return runCat(options);
        if (options.command == QLatin1String("write"))
            return runWrite(options);
        if (options.command == QLatin1String("info"))
            return runInfo(options);
        if (options.command == QLatin1String("passwd"))
            return options.all ? runPasswdAll(options) : runPasswd(options);
        return runGrep(options);
    } catch (const std::bad_alloc &) {
        return fail(ExitNoMemory, QStringLiteral("not enough memory"));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    ProcessHardening::Apply();
    MemoryTuning::Apply();
    reserveStandardStreams();
    QCoreApplication application(argc, argv);
#if defined(Q_OS_WIN)
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // Test seam: a shorter wait for a folder another writer holds (never a longer one).
    const int writerWaitMs = qEnvironmentVariableIntValue("TESSAVELDRIMOOR_TEST_WRITER_WAIT_MS");
    if (writerWaitMs > 0 && writerWaitMs < kFolderWait.count())
        FolderJournal::SetWriterWait(std::chrono::milliseconds(writerWaitMs));
    Options options;
    if (Failure failure = parseArguments(QCoreApplication::arguments(), &options))
        return report(failure);
    if (options.help) {
        std::fputs(kHelp, stdout);
        return ExitOk;
    }
    if (options.version) {
        std::fputs("kvn (Tessaveldrimoor) " TESSA_VERSION_STRING "\n", stdout);
        return ExitOk;
    }
    // Backup and restore copy archives as they are: no key is needed.
    if (!KvnBackup::IsCommand(options.command)) {
        if (Failure failure = loadDefaultKey(options))
            return report(failure);
    }

    const Failure outcome = runCommand(options);
    ArchiveFile::ClearKeyCache();
    if (outcome.code != ExitOk && !outcome.message.isEmpty())
        PrintError(outcome.message);
    return outcome.code;
}

/*
 * Reads passwords into byte arrays from a descriptor, from standard input or from the terminal
 * with echo off. The functions at the end choose the source from the options and pass it to
 * readPasswordLine, askTerminal or askTwice, which return a Failure with ExitPassword when no
 * password can be had. Input is taken one byte at a time and goes through appendSecret, so that a
 * growing buffer leaves no unwiped copy behind. Two passwords can share one descriptor, so the
 * order of the calls decides which line is which.
 */
#include "cli/Passwords.h"

#include "cli/Streams.h"
#include "core/store/SecureWipe.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace Kvn {

namespace {

// A byte added to a buffer that holds a secret. When the buffer must grow, its bytes move
// to a larger one and the old one is wiped before it is released.
void appendSecret(QByteArray *secret, char c)
{
    // Growing by hand, because append() would move the bytes and release the old buffer unwiped.
    // An empty array first gets room for at least 64 bytes, and after that the capacity doubles.
    if (secret->size() == secret->capacity()) {
        QByteArray larger;
        larger.reserve(qMax<qsizetype>(64, 2 * secret->capacity()));
        larger.append(secret->constData(), secret->size());
        SecureWipe(*secret);
        *secret = std::move(larger);
    }
    secret->append(c);
}

// One line from a descriptor, read a byte at a time so nothing after the line is taken
// (a second password may follow on the same descriptor). The line end is not kept.
Failure readPasswordLine(int fd, QByteArray *line)
{
    // Wiped before clear(), which would let go of the old bytes without overwriting them.
    SecureWipe(*line);
    line->clear();
    // Tells an empty line from no input: a lone line feed gives an empty password and succeeds,
    // while an end of input at once is a failure. A last line without a line feed is accepted.
    bool any = false;
    for (;;) {
        char c;
        const qint64 got = ReadFd(fd, &c, 1);
        if (got < 0)
            return Fail(ExitPassword, QStringLiteral("cannot read the password from descriptor %1: %2")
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
        return Fail(ExitPassword, QStringLiteral("no password on descriptor %1").arg(fd));
    // A line ended by CR LF, such as "abc\r\n", gives "abc".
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
    // Opens the console itself, so the question works even when standard input is redirected.
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE)
        return Fail(ExitPassword,
                    QStringLiteral("no terminal to ask the password on; use --password-fd or --password-stdin"));
    // The prompt goes to standard error, which keeps it out of the command's output.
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
    // The Enter key was not echoed either, so the line is ended here.
    std::fprintf(stderr, "\n");
#else
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
    if (tty < 0)
        return Fail(ExitPassword,
                    QStringLiteral("no terminal to ask the password on; use --password-fd or --password-stdin"));
    if (::write(tty, prompt, std::strlen(prompt)) < 0) {
        ::close(tty);
        return Fail(ExitPassword, QStringLiteral("cannot write to the terminal"));
    }
    termios saved{};
    const bool isTerminal = tcgetattr(tty, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // ECHONL still shows the line feed while ECHO is off, so later output starts on a new
        // line.
        quiet.c_lflag |= ECHONL;
        // TCSAFLUSH also discards what was typed before the prompt and not yet read, so it cannot
        // become part of the password.
        tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    // Kept rather than returned at once: the echo must be restored and the terminal closed on
    // failure too.
    const Failure failure = readPasswordLine(tty, line);
    if (isTerminal)
        tcsetattr(tty, TCSAFLUSH, &saved);
    ::close(tty);
    // Replaces the message of readPasswordLine, whose descriptor number would mean nothing to
    // someone at a terminal.
    if (failure)
        return Fail(ExitPassword, QStringLiteral("no password was typed"));
#endif
    if (line->endsWith('\r'))
        line->chop(1);
    return Failure();
}

// A password that makes something new, asked on the terminal: typed twice, and refused
// with `differ` when the two differ.
Failure askTwice(const char *repeatPrompt, const QString &differ, QByteArray *password)
{
    if (Failure failure = askTerminal("New password: ", password))
        return failure;
    QByteArray again;
    // Declared after `again`, so it is destroyed first and wipes the buffer while it still exists,
    // on every return below.
    const WipedOnExit wipeAgain(again);
    if (Failure failure = askTerminal(repeatPrompt, &again))
        return failure;
    // On a mismatch `password` still holds the first entry; wiping it is up to the caller.
    if (again != *password)
        return Fail(ExitPassword, differ);
    return Failure();
}

} // namespace

// Works through a reference, so it wipes what the array holds at that moment, and the array must
// outlive this object.
WipedOnExit::~WipedOnExit()
{
    SecureWipe(m_secret);
}

// A descriptor goes before standard input, and that before the terminal. A negative passwordFd
// means none was given, since 0 is a valid descriptor. `confirm` matters only on the terminal.
Failure CurrentPassword(const Options &options, bool confirm, QByteArray *password)
{
    if (options.passwordFd >= 0)
        return readPasswordLine(options.passwordFd, password);
    if (options.passwordStdin)
        return readPasswordLine(0, password);
    if (confirm)
        return askTwice("Repeat the password: ", QStringLiteral("the passwords differ"), password);
    return askTerminal("Password: ", password);
}

Failure NewPassword(const Options &options, QByteArray *password)
{
    if (options.newPasswordFd >= 0)
        return readPasswordLine(options.newPasswordFd, password);
    // With --password-stdin alone, this takes the line after the current password: "old\nnew\n"
    // gives "old", then "new".
    if (options.passwordStdin)
        return readPasswordLine(0, password);
    return askTwice("Repeat the new password: ", QStringLiteral("the new passwords differ"), password);
}

// There is no other source to fall back on, so the descriptor must have been given.
Failure OtherPassword(const Options &options, QByteArray *password)
{
    return readPasswordLine(options.otherPasswordFd, password);
}

Failure ReadPasswordChange(const Options &options, PasswordChange *passwords)
{
    // Must come before NewPassword: when both read the same descriptor, swapping the calls would
    // swap the passwords.
    if (Failure failure = CurrentPassword(options, false, &passwords->oldPassword))
        return failure;
    return NewPassword(options, &passwords->password);
}

} // namespace Kvn

#pragma once
#include "cli/Command.h"

#include <QByteArray>

// Where kvn's passwords come from: a descriptor (--password-fd, --new-password-fd,
// --other-password-fd),
// standard input (--password-stdin), else the terminal without echo. Never the command line
// or the environment.
namespace Kvn {

// Wipes a buffer that held a password when the scope it was read in ends, however the
// command ends.
class WipedOnExit
{
public:
    explicit WipedOnExit(QByteArray &secret)
        : m_secret(secret)
    {
    }
    ~WipedOnExit();
    WipedOnExit(const WipedOnExit &) = delete;
    WipedOnExit &operator=(const WipedOnExit &) = delete;

private:
    QByteArray &m_secret;
};

// The password of an archive. `confirm`: asked on the terminal, it is typed twice (a
// password that makes a new archive).
Failure CurrentPassword(const Options &options, bool confirm, QByteArray *password);

// The new password of passwd; asked on the terminal, it is typed twice.
Failure NewPassword(const Options &options, QByteArray *password);

// merge's password of OTHER where it differs from ARCHIVE's, from --other-password-fd (the
// option is given).
Failure OtherPassword(const Options &options, QByteArray *password);

// passwd's two passwords, wiped when they go.
struct PasswordChange
{
    QByteArray oldPassword;
    QByteArray password; // the new one
    const WipedOnExit wipeOldPassword{oldPassword};
    const WipedOnExit wipePassword{password};
};

// The current password, then the new one.
Failure ReadPasswordChange(const Options &options, PasswordChange *passwords);

} // namespace Kvn

/*
 * Reports what an archive's header says and whether the password opens the archive. The header is
 * read first, without a password, and the command stops there if that fails. The whole archive is
 * then read with the password, but the result is judged only after the header lines are put
 * together, so these are printed even when the password does not fit. The exit code follows from
 * the password check.
 */
#include "cli/commands/Info.h"

#include "cli/ArchiveResults.h"
#include "cli/Passwords.h"
#include "cli/Streams.h"

#include <QDir>

namespace Kvn {

Info::Info()
    : Command("info",
              {
                  {"ARCHIVE", "show version, lengths and (version 3) key-derivation costs with\n"
                              "the time one derivation with them takes here, and whether the\n"
                              "password fits"},
              },
              1, 1)
{
}

Failure Info::Execute(Context &context) const
{
    const Options &options = context.options;
    const QString path = options.operands.at(0);
    const ArchiveFile::HeaderInfo header = ArchiveFile::ReadHeader(path);
    if (header.code == ArchiveFile::Code::ReadError)
        return Fail(ExitCannotRead, header.errorText);
    if (header.code == ArchiveFile::Code::Damaged)
        return Fail(ExitDamaged, QDir::toNativeSeparators(path) + DamagedHeader());
    if (header.code != ArchiveFile::Code::Ok)
        return Fail(ExitNotArchive, QDir::toNativeSeparators(path) + QStringLiteral(": not an archive"));
    QByteArray password;
    const WipedOnExit wipePassword(password);
    if (Failure failure = CurrentPassword(options, false, &password))
        return failure;
    const ArchiveFile::ReadResult result = ArchiveFile::Read(path, password);

    QString out;
    out += QStringLiteral("Archive:       %1\n").arg(QDir::toNativeSeparators(path));
    out += QStringLiteral("Version:       %1\n").arg(ArchiveFile::FormatNumber(header.formatVersion));
    out += QStringLiteral("File size:     %1 bytes\n").arg(header.fileSize);
    out += QStringLiteral("Text length:   %1 bytes\n").arg(header.textLength);
    if (header.formatVersion == ArchiveFile::FormatVersion::V3) {
        out += QStringLiteral("Protection:    Argon2id and XChaCha20-Poly1305\n");
        // With an opsLimit of 3 and 65536 KiB this reads "3 passes over 65536 KiB"; a limit of 1
        // takes the singular.
        out += QStringLiteral("Key costs:     Argon2id, %1 %2 over %3 KiB, salt %4\n")
                   .arg(header.kdf.opsLimit)
                   .arg(header.kdf.opsLimit == 1 ? QStringLiteral("pass") : QStringLiteral("passes"))
                   .arg(header.kdf.memoryKiB)
                   .arg(QString::fromLatin1(header.salt.toHex()));
        // What a guess costs: one derivation with these costs, timed now.
        const double seconds = ArchiveFile::TimeOneDerivation(header.kdf);
        // A negative time means that the derivation could not be run. Otherwise two decimals are
        // shown, so 0.456 becomes 0.46 s.
        out += seconds < 0 ? QStringLiteral("Guess cost:    not timed (no memory for one derivation here)\n")
                           : QStringLiteral("Guess cost:    one derivation here: %1 s (timed now with a throwaway "
                                            "password and salt)\n")
                                 .arg(seconds, 0, 'f', 2);
    } else {
        out += QStringLiteral("Filler length: %1 bytes\n").arg(header.fillerLength);
        // Left out when the file ends before tailOffset, as the difference would be negative. A
        // file of 1000 bytes with a tailOffset of 990 shows 10 bytes.
        if (header.fileSize >= header.tailOffset)
            out += QStringLiteral("After the %1: %2 bytes\n")
                       .arg(header.markerLength > 0 ? QStringLiteral("marker") : QStringLiteral("text"))
                       .arg(header.fileSize - header.tailOffset);
    }
    Failure outcome;
    QString fits;
    // A read that does not check the password can be Ok as well, so this case must come before the
    // plain Ok; in the other order such an archive would be reported as fitting. outcome stays a
    // success in both.
    if (result.code == ArchiveFile::Code::Ok && !result.ChecksPassword()) {
        fits = QStringLiteral("cannot be checked (version-1 archives carry no check marker)");
    } else if (result.code == ArchiveFile::Code::Ok) {
        fits = QStringLiteral("fits");
    } else if (result.code == ArchiveFile::Code::WrongPassword && result.FormatKnown()) {
        fits = result.formatVersion == ArchiveFile::FormatVersion::V3
                   ? QStringLiteral("does not fit (or the header is damaged)")
                   : QStringLiteral("does not fit");
        outcome = Fail(ExitWrongPassword, QDir::toNativeSeparators(path) + WrongPassword(result));
    } else {
        outcome = ReadFailure(path, result);
        fits = QStringLiteral("unknown: ") + outcome.message;
    }
    out += QStringLiteral("Password:      %1\n").arg(fits);
    // The report is written even after a failed password check. A write error sets the exit code
    // only when there is no earlier failure, which otherwise takes precedence.
    if (!WriteOut(context, out.toLocal8Bit()) && !outcome)
        return Fail(ExitCannotWrite, StandardOutputFailure(context));
    return outcome;
}

} // namespace Kvn

#pragma once
#include "cli/Command.h"
#include "core/store/ArchiveFile.h"

#include <QString>

// How kvn tells what the archive store answered, and which version it saves in.
namespace Kvn {

// ": wrong password", and for version 3 that a damaged header check ends there too.
QString WrongPassword(const ArchiveFile::ReadResult &result);
// ": damaged: ..." for a header that is cut short or holds values no archive has.
QString DamagedHeader();

// The failure a read of `path` ended in; none when it was read.
Failure ReadFailure(const QString &path, const ArchiveFile::ReadResult &result);
// The failure a save ended in; none when it was saved.
Failure WriteFailure(const ArchiveFile::WriteResult &result);
// A version-1 archive, whose password cannot be checked, refused.
Failure Version1Failure(const QString &path);

// The version an archive is saved in: the one asked for (--format), else the one it has
// (version 1 becomes 2), else for a new archive (existingVersion Unknown) the setting's.
ArchiveFile::FormatVersion SaveFormat(const Context &context, ArchiveFile::FormatVersion existingVersion);

} // namespace Kvn

#pragma once
#include "cli/Command.h"

#include <QByteArray>
#include <QString>

// kvn's standard streams and descriptors: every byte kvn reads or prints goes through here
// (failures go to standard error through PrintError).
namespace Kvn {

// Notes in `streams` which standard streams are closed and, on POSIX, fills their
// descriptors with /dev/null before anything else is opened.
void ReserveStandardStreams(ClosedStreams *streams);

// read(2) that goes on after a signal.
qint64 ReadFd(int fd, char *buffer, qint64 size);

// Reads everything up to the end of input (the text of an archive); false on a read
// error. What it lets go of is wiped.
bool ReadAll(int fd, QByteArray *out);

// Writes all of `bytes` to standard output; false when it cannot (see StandardOutputFailure).
bool WriteOut(const Context &context, const QByteArray &bytes);

// Why standard output could not be written, as the message says it.
QString StandardOutputFailure(const Context &context);

} // namespace Kvn

#pragma once
#include "core/store/ArchiveKey.h"

#include <QByteArray>
#include <QString>

// The common version of an archive and another copy of it (a sync program's conflict copy, an
// edit a lock kept pending): the newest version of the archive's history written before both
// files that the key opens. Both computers' versions meet there, as the history travels with
// the archives through the sync program. Null where there is none (or where the program is
// built without the history): the merge then has no common version.
namespace MergeBase {

QByteArray Find(const QString &archivePath, const QString &otherPath, const ArchiveKey &key);

} // namespace MergeBase

#pragma once
// The copies that sync programs make of a file changed on two machines at once: the file
// name of each tells which archive it is a copy of, when it was made and by which tool.
// Syncthing    NAME.sync-conflict-YYYYMMDD-HHMMSS-DEVICE.kvn
// Nextcloud,   NAME (conflicted copy YYYY-MM-DD HHMMSS).kvn
//  ownCloud    NAME_conflict-YYYYMMDD-HHMMSS.kvn
// Dropbox      NAME (HOST's conflicted copy YYYY-MM-DD).kvn, also with " (N)" after the date
// Seafile      NAME (SFConflict USER YYYY-MM-DD-HH-MM-SS).kvn

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>

namespace ConflictCopies {

enum class Tool { Syncthing, Nextcloud, Dropbox, Seafile };

struct Copy
{
    bool valid = false;
    QString fileName;    // the copy's file name
    QString archiveName; // the archive it is a copy of, without ".kvn"
    QDateTime made;      // local time as the name gives it
    bool hasTime = false; // false: the name gives only the day (Dropbox)
    Tool tool = Tool::Syncthing;
    QString origin;      // the device, host or user the name gives (may be empty)
};

// The copy that `fileName` names; valid false for any other name.
Copy Recognise(const QString &fileName);

// When the copy was made, as shown (TimeText): its day alone where the name gives no time.
QString MadeText(const Copy &copy);

// The conflict copies among the names of a folder's archive files, by the archive they
// belong to (only archives that are among `fileNames` themselves), oldest copy first.
std::map<QString, std::vector<Copy>> Find(const QStringList &fileNames);

} // namespace ConflictCopies

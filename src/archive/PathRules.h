#pragma once
#include <QString>

// The rules for the folders the folder chooser accepts and for archive names. Plain
// functions, so they can be tested on every platform.
namespace PathRules {

// A drive root ("C:\") on its own, or a drive root followed by folder names separated by
// backslashes. A name is not empty, neither begins nor ends with a space, a tab or a
// dot, and holds none of " * / : < > ? \ |. A backslash after the last name is refused.
bool IsValidWindowsFolder(const QString &path);

// "/" on its own, or "/" followed by folder names separated by "/". A name is not empty
// and is neither "." nor ".."; a "/" after the last name is refused.
bool IsValidPosixFolder(const QString &path);

// The rule of the platform the program runs on.
bool IsValidFolder(const QString &path);

// An archive name: not empty and without \ / : " on every platform, so archives move
// freely between systems.
bool IsValidArchiveName(const QString &name);

// An archive's file: the working folder (ending with its separator), the name, ".kvn".
inline const QString kArchiveExtension = QStringLiteral(".kvn");
inline QString ArchiveFilePath(const QString &folder, const QString &name)
{
    return folder + name + kArchiveExtension;
}

} // namespace PathRules

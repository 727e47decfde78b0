#pragma once
#include <QDir>
#include <QString>
#include <QStringList>

#include <vector>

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

// A file name as Windows can hold it: not empty, no control character, none of
// " * / : < > ? \ |, not ending with a space or a dot, not a device name (CON, NUL, COM1...).
bool IsValidWindowsFileName(const QString &name);

// A file name as POSIX systems can hold it: not empty, not "." or "..", no "/".
bool IsValidPosixFileName(const QString &name);

// The file name of an archive, as a backup holds it and a restore writes it into the
// working folder: a valid archive name, then ".kvn" (in any case where names have no
// case), and a valid file name on the platform the program runs on, no longer than its
// file systems take (255 bytes; 255 UTF-16 units on Windows).
bool IsValidArchiveFileName(const QString &fileName);

// A name that New and Rename accept: a valid archive name whose file (the name, ".kvn")
// the file system takes.
bool IsValidNewArchiveName(const QString &name);

// An archive's file: the working folder (ending with its separator), the name, ".kvn".
inline const QString kArchiveExtension = QStringLiteral(".kvn");
inline QString ArchiveFilePath(const QString &folder, const QString &name)
{
    return folder + name + kArchiveExtension;
}

// One reading of a folder, for several users at once: every name in it (files, folders
// and links alike, without "." and ".."), in the order the folder gives them, with the kind
// of each as the folder tells it (Unknown where it tells none).
struct FolderListing
{
    enum class Kind : unsigned char { Unknown, File, Link, Other };
    QStringList names;
    std::vector<Kind> kinds; // one for each name
};

// The folder read once; no names if it cannot be read.
FolderListing ReadFolder(const QString &folder);

// The bare names of the files of `folder` that match `wildcard` ("*.kvn"), in `order`.
// Folders are left out; names match with their case where the file system's names have
// case (only files whose name ends in ".kvn" exactly are archives there). A folder that
// is missing or cannot be read gives no names.
// On POSIX systems a wildcard of "*" and a plain ending is read straight from the folder,
// the kind of each entry as the folder tells it: several times quicker than a general
// listing in a folder of thousands of files.
QStringList ListFiles(const QString &folder, const QString &wildcard, QDir::SortFlags order);
// The same from a reading of `folder` just made (ReadFolder), whose names it takes, so that
// the folder is not read again where the quick way applies.
QStringList ListFiles(const QString &folder, FolderListing listing, const QString &wildcard, QDir::SortFlags order);

// Every name in `folder` (ReadFolder's names). As quick as ListFiles' quick way.
QStringList FolderEntries(const QString &folder);

} // namespace PathRules

#pragma once
#include <QString>

#include <functional>

// Where the program keeps its settings file and, until the user chooses another folder,
// its archives. A portable copy (a folder the user can write: a copy on a stick, the
// build tree) keeps both in its own folder. An installed copy keeps them in the user's
// folders, so it can still store a choice of language and create archives, and nothing
// of the user's lies in the folder that an uninstall removes. A copy is installed when
// installing left the marker file in its folder (any prefix, ~/.local included, and the
// Debian package), or when its folder cannot be written (a read-only medium, a copy laid
// out by hand in a system folder). The program and kvn decide alike.
namespace ProgramLocations {

// The name the program's settings are kept under in the user's folders, beside other
// programs of the same maker.
inline const QString kOrganisation = QStringLiteral("ZEMRIT");

// The marker file that installing writes into the program folder.
inline const QString kInstalledMarker = QStringLiteral("installed");

// Whether a new file can be made in the folder.
bool IsWritableFolder(const QString &folder);

// Whether the copy in programFolder is portable: no marker file, and a folder that takes
// new files. writable replaces IsWritableFolder when given (tests run as root, who may
// write anywhere).
using FolderCheck = std::function<bool(const QString &folder)>;
bool IsPortable(const QString &programFolder, const FolderCheck &writable = FolderCheck());

// The settings file "baseName.ini": beside the program when portable, else in the user's
// configuration folder under ZEMRIT (~/.config/ZEMRIT on Linux).
QString SettingsFile(const QString &programFolder, const QString &baseName, bool portable);

// An installed copy's working folder until the user chooses one: a folder named baseName
// among the user's documents (~/Documents/Tessaveldrimoor), ending with the separator.
QString UserWorkingFolder(const QString &baseName);

} // namespace ProgramLocations

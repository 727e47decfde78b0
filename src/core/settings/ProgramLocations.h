#pragma once
#include <QString>

// Where the program keeps its settings file and, until the user chooses another folder,
// its archives. A portable copy (a folder the user can write: a copy on a stick, the
// build tree) keeps both in its own folder. An installed copy (a system folder, a
// read-only medium) keeps them in the user's folders, so it can still store a choice of
// language and create archives. The program and kvn decide alike.
namespace ProgramLocations {

// The name the program's settings are kept under in the user's folders, beside other
// programs of the same maker.
inline const QString kOrganisation = QStringLiteral("ZEMRIT");

// Whether a new file can be made in the folder.
bool IsWritableFolder(const QString &folder);

// The settings file "baseName.ini": beside the program when portable, else in the user's
// configuration folder under ZEMRIT (~/.config/ZEMRIT on Linux).
QString SettingsFile(const QString &programFolder, const QString &baseName, bool portable);

// An installed copy's working folder until the user chooses one: a folder named baseName
// among the user's documents (~/Documents/Tessaveldrimoor), ending with the separator.
QString UserWorkingFolder(const QString &baseName);

} // namespace ProgramLocations

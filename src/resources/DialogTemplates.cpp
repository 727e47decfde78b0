/*
 * Describes the program's dialogs as constant data: number, title, size, style and a list of
 * controls. Each function builds its template on the first call and hands out the same object from
 * then on, so references and pointers to it stay valid while the program runs. ById leads from a
 * dialog number to its function, and AllIds lists the numbers ById knows. A new dialog therefore
 * needs its function and an entry in both.
 */
#include "resources/DialogTemplates.h"

#include "resources/ResourceIds.h"

using K = ControlKind;
using namespace CtlStyle;

namespace DialogTemplates {

// Control entries are positional: number, kind, text, x, y, width, height, then optionally style,
// icon and the string number of a screen reader's name. Controls numbered -1 share that number, so
// code cannot tell them apart by it; one that has to be found at run time needs a number of its
// own.
const DialogTemplate &About()
{
    // The version label starts at 134, just past the fixed words before it, which end at 40 + 90 =
    // 130. A longer wording there needs both entries adjusted. The donation button is centred:
    // (271 - 81) / 2 = 95.
    static const DialogTemplate t{Dlg::About, QStringLiteral("Info on Tessaveldrimoor"), 271, 120, DlgStyle::SystemMenu, {
        {-1, K::Icon, QString(), 11, 17, 20, 20, None, Ico::Program},
        {-1, K::Label, QStringLiteral("Tessaveldrimoor Version"), 40, 10, 90, 8, NoPrefix},
        {-1, K::Label, QStringLiteral("Copyright (C) 2026 The Tessaveldrimoor developers"), 40, 25, 224, 8},
        {Ctl::Ok, K::DefPushButton, QStringLiteral("OK"), 214, 7, 50, 16},
        {Ctl::About::Version, K::Label, QString(), 134, 10, 36, 8},
        {Ctl::About::DonationText, K::Label, QString(), 39, 57, 225, 22},
        {Ctl::About::Link, K::Label, QString(), 40, 39, 224, 8},
        {Ctl::About::Donate, K::PushButton, QStringLiteral("Make a Donation"), 95, 99, 81, 14},
    }};
    return t;
}

const DialogTemplate &SelectLanguage()
{
    // Ok and Abort are 1010 and 1011 here, not the general Ctl::Ok and Ctl::Cancel, and neither is
    // a default push button.
    static const DialogTemplate t{Dlg::SelectLanguage, QStringLiteral("Tessaveldrimoor - Select Language"), 235, 47, DlgStyle::SystemMenu, {
        {-1, K::Label, QStringLiteral("Select language"), 7, 9, 57, 8},
        {Ctl::SelectLanguage::Languages, K::ComboBox, QString(), 67, 7, 161, 13, Sorted, 0, Str::NameLanguageList},
        {Ctl::SelectLanguage::Ok, K::PushButton, QStringLiteral("Ok"), 50, 26, 50, 14},
        {Ctl::SelectLanguage::Abort, K::PushButton, QStringLiteral("Abort"), 134, 26, 50, 14},
    }};
    return t;
}

// Control numbers are unique only within one dialog: 1009 is Rename here, but the version label in
// the About box and the list in the language dialog. A number has to be read together with its
// dialog.
const DialogTemplate &Main()
{
    // The 0 before a Str::Name entry only fills the icon's place so that the name lands in its
    // own. The group boxes stand last and enclose controls listed above them: EditorGroup spans y
    // 121 to 330 and so holds the status line, the editor and the row of buttons at 317. Moving a
    // row means checking the frame around it too.
    static const DialogTemplate t{Dlg::Main, QString(), 395, 370, DlgStyle::SystemMenu | DlgStyle::MinMaxBoxes, {
        {Ctl::ArchiveList, K::ListBox, QString(), 8, 17, 287, 104, Sorted, 0, Str::NameArchiveList},
        {Ctl::New, K::PushButton, QStringLiteral("&New"), 301, 18, 76, 12},
        {Ctl::Open, K::PushButton, QStringLiteral("&Open"), 301, 31, 76, 12},
        {Ctl::Delete, K::PushButton, QStringLiteral("&Delete"), 301, 44, 76, 12},
        {Ctl::Rename, K::PushButton, QStringLiteral("&Rename"), 301, 57, 76, 12},
        {Ctl::ChangeFolder, K::PushButton, QStringLiteral("&Change Folder"), 301, 70, 76, 12},
        {Ctl::RememberFolder, K::CheckBox, QStringLiteral("Remember last folder"), 301, 83, 85, 14},
        {Ctl::Donate, K::PushButton, QStringLiteral("Make a Donation"), 301, 102, 76, 14},
        {Ctl::Editor, K::MultiEdit, QString(), 8, 138, 380, 177, None, 0, Str::NameEditor},
        {Ctl::Close, K::PushButton, QStringLiteral("&Close"), 10, 317, 47, 12},
        {Ctl::Save, K::PushButton, QStringLiteral("&Save/Change password"), 57, 317, 121, 12},
        {Ctl::Print, K::PushButton, QStringLiteral("&Print"), 181, 317, 47, 12},
        {Ctl::Find, K::PushButton, QStringLiteral("&Find -->"), 231, 317, 47, 12},
        {Ctl::FindText, K::Edit, QString(), 279, 317, 99, 12, None, 0, Str::NameFindText},
        {Ctl::FindAll, K::PushButton, QStringLiteral("Find in a&ll archive ->"), 10, 335, 116, 12},
        {Ctl::FindAllText, K::Edit, QString(), 127, 335, 251, 12, None, 0, Str::NameFindAllText},
        {Ctl::Exit, K::PushButton, QStringLiteral("&Exit"), 10, 349, 47, 12},
        {Ctl::Language, K::PushButton, QStringLiteral("&Language"), 62, 349, 51, 12},
        {Ctl::Backup, K::PushButton, QStringLiteral("&Backup"), 117, 349, 55, 12},
        {Ctl::Restore, K::PushButton, QStringLiteral("Res&tore"), 176, 349, 54, 12},
        {Ctl::CheckUpdate, K::PushButton, QStringLiteral("Check for &update"), 234, 349, 111, 12},
        {Ctl::Status, K::ColorLabel, QString(), 7, 128, 371, 10, None, 0, Str::NameStatus},
        {Ctl::EditorGroup, K::GroupBox, QString(), 7, 121, 381, 209},
        {Ctl::ArchiveGroup, K::GroupBox, QStringLiteral("Archive"), 7, 7, 381, 117},
        {Ctl::CommandGroup, K::GroupBox, QString(), 7, 329, 381, 34},
    }};
    return t;
}

// The buttons are numbered 1, 2 and 3, so Don't save has the number that Ctl::Cancel has
// elsewhere, while Abort is 3. Code that handles 2 as giving up would be wrong for this dialog.
const DialogTemplate &SaveChanges()
{
    // The unqualified Password and Hidden are control styles from CtlStyle; the control numbers
    // are always written with their Ctl prefix. AlsoOthers and the three buttons share y 133,
    // which works only while the check box is hidden. In that form the buttons end at 133 + 15 =
    // 148, leaving a margin of 7 in the height of 155.
    static const DialogTemplate t{Dlg::SaveChanges, QStringLiteral("Tessaveldrimoor - Save the changes ?"), 236, 155, DlgStyle::SystemMenu, {
        {-1, K::Label, QStringLiteral("File "), 7, 9, 72, 8},
        {Ctl::SaveChanges::FileName, K::Edit, QString(), 82, 7, 147, 12},
        {-1, K::Label, QStringLiteral("Password"), 7, 26, 72, 8},
        {Ctl::SaveChanges::Password, K::Edit, QString(), 82, 24, 147, 12, Password},
        {-1, K::Label, QStringLiteral("Repeat the password"), 7, 43, 72, 8},
        {Ctl::SaveChanges::Repeat, K::Edit, QString(), 82, 41, 147, 12, Password},
        {Ctl::CapsLockWarning, K::Label, QStringLiteral("Caps Lock is on"), 82, 54, 147, 8, Hidden},
        // The strength of the password typed (a bar the dialog makes in this place), and
        // how long guessing it takes with the protection the box below chooses.
        {-1, K::Label, QStringLiteral("Strength"), 7, 65, 72, 8},
        {Ctl::SaveChanges::Strength, K::Label, QString(), 82, 64, 147, 9, None, 0, Str::NameStrength},
        {-1, K::Label, QStringLiteral("Guessed in"), 7, 77, 72, 8},
        {Ctl::SaveChanges::GuessTime, K::Label, QString(), 82, 77, 147, 8},
        {Ctl::SaveChanges::Modern, K::CheckBox, QStringLiteral("&Modern protection (version 3)"), 80, 87, 149, 14},
        {-1, K::Label, QStringLiteral("Older copies of the program cannot open it."), 82, 102, 147, 16},
        {Ctl::SaveChanges::OlderNote, K::Label, QStringLiteral("Version 2: parts of the text can be read without the password"),
         7, 121, 222, 8, Hidden},
        // Shown only when the password typed differs from the archive's; the buttons then
        // move down below it, and the dialog grows by as much.
        {Ctl::SaveChanges::AlsoOthers, K::CheckBox,
         QStringLiteral("Also change it in every archive of this folder that opens with the old password"), 7, 133, 222, 18,
         Hidden},
        {Ctl::SaveChanges::Save, K::DefPushButton, QStringLiteral("&Save"), 7, 133, 72, 15},
        {Ctl::SaveChanges::DontSave, K::PushButton, QStringLiteral("&Don't save"), 82, 133, 72, 15},
        {Ctl::SaveChanges::Abort, K::PushButton, QStringLiteral("&Abort"), 157, 133, 72, 15},
    }};
    return t;
}

const DialogTemplate &PasswordOnly()
{
    // The two hidden lines have places of their own, 37 to 45 and 47 to 55, so both can show at
    // once above the buttons at 58. Ok is 1014 although it is the default button, while Cancel
    // does have the general number 2.
    static const DialogTemplate t{Dlg::PasswordOnly, QStringLiteral("Type the password"), 236, 78, DlgStyle::SystemMenu, {
        {Ctl::PasswordOnly::Archive, K::Label, QString(), 7, 7, 222, 8, NoPrefix},
        {-1, K::Label, QStringLiteral("Password"), 7, 25, 60, 8},
        {Ctl::PasswordOnly::Password, K::Edit, QString(), 70, 23, 159, 12, Password},
        {Ctl::CapsLockWarning, K::Label, QStringLiteral("Caps Lock is on"), 70, 37, 159, 8, Hidden},
        {Ctl::PasswordOnly::Notice, K::Label, QString(), 7, 47, 222, 8, Hidden},
        {Ctl::PasswordOnly::Ok, K::DefPushButton, QStringLiteral("Ok"), 117, 58, 54, 14},
        {Ctl::PasswordOnly::Cancel, K::PushButton, QStringLiteral("Cancel"), 175, 58, 54, 14},
    }};
    return t;
}

const DialogTemplate &Rename()
{
    // Ok is the only button in the template, so there is no control for cancelling. It is numbered
    // 1014, not Ctl::Ok.
    static const DialogTemplate t{Dlg::Rename, QStringLiteral("Type the new name"), 236, 61, DlgStyle::SystemMenu, {
        {-1, K::Label, QStringLiteral("Actual name"), 7, 9, 60, 8},
        {Ctl::RenameArchive::ActualName, K::Edit, QString(), 70, 7, 159, 12, ReadOnly},
        {-1, K::Label, QStringLiteral("New name"), 7, 26, 60, 8},
        {Ctl::RenameArchive::NewName, K::Edit, QString(), 70, 24, 159, 12},
        {Ctl::RenameArchive::Ok, K::DefPushButton, QStringLiteral("Ok"), 179, 41, 50, 14},
    }};
    return t;
}

const DialogTemplate &FindNext()
{
    // Yes and No run together from x 42 to 144, and List all has the same left edge and width (42
    // + 102 = 144). Its bottom is at 43 + 14 = 57, below the template's height of 46, so showing
    // it without enlarging the window would cut it off.
    static const DialogTemplate t{Dlg::FindNext, QStringLiteral("Tessaveldrimoor"), 186, 46, DlgStyle::None, {
        {Ctl::FindNext::Yes, K::DefPushButton, QStringLiteral("&Yes"), 42, 25, 46, 14},
        {Ctl::FindNext::No, K::PushButton, QStringLiteral("&No"), 98, 25, 46, 14},
        {-1, K::LabelCentered, QStringLiteral("Find Next ?"), 7, 7, 172, 13},
        {-1, K::Icon, QString(), 7, 7, 20, 20, None, Ico::SystemQuestion},
        // Shown below the two answers by find in all archives only, which makes the window
        // taller for it.
        {Ctl::FindNext::ListAll, K::PushButton, QStringLiteral("&List all"), 42, 43, 102, 14, CtlStyle::Hidden},
    }};
    return t;
}

// The pointer refers to the function's static template: the caller doesn't own it and must not
// delete it. Only the template asked for gets built.
const DialogTemplate *ById(int id)
{
    switch (id) {
    case Dlg::About: return &About();
    case Dlg::SelectLanguage: return &SelectLanguage();
    case Dlg::Main: return &Main();
    case Dlg::SaveChanges: return &SaveChanges();
    case Dlg::PasswordOnly: return &PasswordOnly();
    case Dlg::Rename: return &Rename();
    case Dlg::FindNext: return &FindNext();
    // Numbers that are no dialog's end here, such as 176, which is only a help topic, so callers
    // have to check for null.
    default: return nullptr;
    }
}

// The list is written out by hand, not derived from the switch in ById. Each number in it gives a
// template there, and a number added only here would give null.
QList<int> AllIds()
{
    return {Dlg::About, Dlg::SelectLanguage, Dlg::Main, Dlg::SaveChanges, Dlg::PasswordOnly, Dlg::Rename, Dlg::FindNext};
}

} // namespace DialogTemplates

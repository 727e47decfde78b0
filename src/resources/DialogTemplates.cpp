#include "resources/DialogTemplates.h"

#include "resources/ResourceIds.h"

using K = ControlKind;
using namespace CtlStyle;

namespace DialogTemplates {

const DialogTemplate &About()
{
    static const DialogTemplate t{100, QStringLiteral("Info on Tessaveldrimoor"), 271, 120, DlgStyle::SystemMenu, {
        {-1, K::Icon, QString(), 11, 17, 20, 20, None, 128},
        {-1, K::Label, QStringLiteral("Tessaveldrimoor Version"), 40, 10, 90, 8, NoPrefix},
        {-1, K::Label, QStringLiteral("Copyright (C) 2026 The Tessaveldrimoor developers"), 40, 25, 224, 8},
        {1, K::DefPushButton, QStringLiteral("OK"), 214, 7, 50, 16},
        {1009, K::Label, QString(), 134, 10, 36, 8},
        {1011, K::Label, QString(), 39, 57, 225, 22},
        {1012, K::Label, QString(), 40, 39, 224, 8},
        {1020, K::PushButton, QStringLiteral("Make a Donation"), 95, 99, 81, 14},
    }};
    return t;
}

const DialogTemplate &SelectLanguage()
{
    static const DialogTemplate t{101, QStringLiteral("Tessaveldrimoor - Select Language"), 235, 47, DlgStyle::SystemMenu, {
        {-1, K::Label, QStringLiteral("Select language"), 7, 9, 57, 8},
        {1009, K::ComboBox, QString(), 67, 7, 161, 13, Sorted},
        {1010, K::PushButton, QStringLiteral("Ok"), 50, 26, 50, 14},
        {1011, K::PushButton, QStringLiteral("Abort"), 134, 26, 50, 14},
    }};
    return t;
}

const DialogTemplate &Main()
{
    static const DialogTemplate t{102, QString(), 395, 370, DlgStyle::SystemMenu | DlgStyle::MinMaxBoxes, {
        {1013, K::ListBox, QString(), 8, 17, 287, 104, Sorted, 0, Str::NameArchiveList},
        {1007, K::PushButton, QStringLiteral("&New"), 301, 18, 76, 12},
        {1006, K::PushButton, QStringLiteral("&Open"), 301, 31, 76, 12},
        {1008, K::PushButton, QStringLiteral("&Delete"), 301, 44, 76, 12},
        {1009, K::PushButton, QStringLiteral("&Rename"), 301, 57, 76, 12},
        {1016, K::PushButton, QStringLiteral("&Change Folder"), 301, 70, 76, 12},
        {1022, K::CheckBox, QStringLiteral("Remember last folder"), 301, 83, 85, 14},
        {1021, K::PushButton, QStringLiteral("Make a Donation"), 301, 102, 76, 14},
        {1000, K::MultiEdit, QString(), 8, 138, 380, 177, None, 0, Str::NameEditor},
        {1010, K::PushButton, QStringLiteral("&Close"), 10, 317, 47, 12},
        {1011, K::PushButton, QStringLiteral("&Save/Change password"), 57, 317, 121, 12},
        {1020, K::PushButton, QStringLiteral("&Print"), 181, 317, 47, 12},
        {1005, K::PushButton, QStringLiteral("&Find -->"), 231, 317, 47, 12},
        {1004, K::Edit, QString(), 279, 317, 99, 12, None, 0, Str::NameFindText},
        {1012, K::PushButton, QStringLiteral("Find in a&ll archive ->"), 10, 335, 116, 12},
        {1014, K::Edit, QString(), 127, 335, 251, 12, None, 0, Str::NameFindAllText},
        {1003, K::PushButton, QStringLiteral("&Exit"), 10, 349, 47, 12},
        {3, K::PushButton, QStringLiteral("&Language"), 62, 349, 51, 12},
        {4, K::PushButton, QStringLiteral("&Backup"), 117, 349, 55, 12},
        {5, K::PushButton, QStringLiteral("Res&tore"), 176, 349, 54, 12},
        {7, K::PushButton, QStringLiteral("Check for &update"), 234, 349, 111, 12},
        {1015, K::ColorLabel, QString(), 7, 128, 371, 10, None, 0, Str::NameStatus},
        {1017, K::GroupBox, QString(), 7, 121, 381, 209},
        {1018, K::GroupBox, QStringLiteral("Archive"), 7, 7, 381, 117},
        {1019, K::GroupBox, QString(), 7, 329, 381, 34},
    }};
    return t;
}

const DialogTemplate &SaveChanges()
{
    static const DialogTemplate t{131, QStringLiteral("Tessaveldrimoor - Save the changes ?"), 236, 86, DlgStyle::SystemMenu, {
        {-1, K::Label, QStringLiteral("File "), 7, 9, 72, 8},
        {1002, K::Edit, QString(), 82, 7, 147, 12},
        {-1, K::Label, QStringLiteral("Password"), 7, 26, 72, 8},
        {1001, K::Edit, QString(), 82, 24, 147, 12, Password},
        {-1, K::Label, QStringLiteral("Repeat the password"), 7, 43, 72, 8},
        {1008, K::Edit, QString(), 82, 41, 147, 12, Password},
        {1, K::DefPushButton, QStringLiteral("&Save"), 7, 63, 72, 15},
        {2, K::PushButton, QStringLiteral("&Don't save"), 82, 63, 72, 15},
        {3, K::PushButton, QStringLiteral("&Abort"), 157, 63, 72, 15},
    }};
    return t;
}

const DialogTemplate &PasswordOnly()
{
    static const DialogTemplate t{134, QStringLiteral("Type the password and press Enter, ESC to Abort"), 236, 44, DlgStyle::SystemMenu, {
        {-1, K::Label, QStringLiteral("Password"), 7, 9, 60, 8},
        {1001, K::Edit, QString(), 70, 7, 159, 12, Password},
        {1014, K::DefPushButton, QStringLiteral("Ok"), 179, 24, 50, 14},
    }};
    return t;
}

const DialogTemplate &Rename()
{
    static const DialogTemplate t{135, QStringLiteral("Type new name and press Enter, ESC to Abort"), 236, 61, DlgStyle::SystemMenu, {
        {-1, K::Label, QStringLiteral("Actual name"), 7, 9, 60, 8},
        {1017, K::Edit, QString(), 70, 7, 159, 12, ReadOnly},
        {-1, K::Label, QStringLiteral("New name"), 7, 26, 60, 8},
        {1016, K::Edit, QString(), 70, 24, 159, 12},
        {1014, K::DefPushButton, QStringLiteral("Ok"), 179, 41, 50, 14},
    }};
    return t;
}

const DialogTemplate &FindNext()
{
    static const DialogTemplate t{173, QStringLiteral("Tessaveldrimoor"), 186, 46, DlgStyle::None, {
        {1, K::DefPushButton, QStringLiteral("&Yes"), 42, 25, 46, 14},
        {2, K::PushButton, QStringLiteral("&No"), 98, 25, 46, 14},
        {-1, K::LabelCentered, QStringLiteral("Find Next ?"), 7, 7, 172, 13},
        {-1, K::Icon, QString(), 7, 7, 20, 20, None, 32514},
    }};
    return t;
}

const DialogTemplate *ById(int id)
{
    switch (id) {
    case 100: return &About();
    case 101: return &SelectLanguage();
    case 102: return &Main();
    case 131: return &SaveChanges();
    case 134: return &PasswordOnly();
    case 135: return &Rename();
    case 173: return &FindNext();
    default: return nullptr;
    }
}

QList<int> AllIds()
{
    return {100, 101, 102, 131, 134, 135, 173};
}

} // namespace DialogTemplates

/*
 * Keeps the program's English interface texts in one map from number to string and answers three
 * kinds of lookup over it. The map is built when a lookup first needs it and then stays unchanged
 * until the program ends, so no setup call is needed and the lookups can come in any order. Texts
 * are handed out raw: placeholders, mnemonic marks and line breaks are left to the caller. The
 * numbers tie the table to its callers, so a text may be reworded as long as its number and
 * placeholders stay.
 */
#include "resources/StringTable.h"

#include <QMap>

namespace StringTable {

namespace {

// The map sits inside a function, not at namespace scope, so it is ready even if a static
// initializer elsewhere asks for a text before main() starts. C++ runs this initialization once,
// also when several threads arrive together, and afterwards the map is only read.
const QMap<int, QString> &table()
{
    // Two placeholder styles stand side by side, and a reworded text must keep the one it has: 102
    // has %d and 126 has %s, as for printf, while 116 has %1, as for QString::arg(). The %2d in
    // 141 is a URL escape that either formatter would take for a placeholder. The entries are not
    // in numeric order (270 comes before 219), which does no harm, as QMap sorts by key. A number
    // entered twice would still compile, and the later text would replace the earlier one.
    static const QMap<int, QString> strings{
        {101, QStringLiteral("&Info on Tessaveldrimoor...")},
        {102, QStringLiteral("Error %d in the decrypt the data, press F1 for help")},
        {103, QStringLiteral("The passwords are different, retry.")},
        {104, QStringLiteral("Exit and lose the changes?")},
        {105, QStringLiteral("Error %d in the crypt the data, press F1 for help")},
        {106, QStringLiteral("<%s> not found")},
        {109, QStringLiteral("Accept")},
        {110, QStringLiteral("Abort")},
        {111, QStringLiteral("Change the current language")},
        {112, QStringLiteral("Backup the Tessaveldrimoor archives")},
        {113, QStringLiteral("Restore the Tessaveldrimoor archives from a precedent backup")},
        {114, QStringLiteral("Check for program update, need a active internet connection")},
        {115, QStringLiteral("Select the folder/file in which to save")},
        {116, QStringLiteral("Error performing backup : %1")},
        {117, QStringLiteral("Folder < %1 > does not exist, create ?")},
        {118, QStringLiteral("Folder < %1 > not valid.")},
        {119, QStringLiteral("Folder < %1 > cannot be created.")},
        {120, QStringLiteral("Backup archives performed.")},
        {121, QStringLiteral("Select the folder/file from which to recover the files")},
        {122, QStringLiteral("Folder < %1 > doesn't contains any files of backup.")},
        {123, QStringLiteral("ATTENTION !!!\nProceeding the actual archives will be overwrited.\nContinue?")},
        {124, QStringLiteral("Backup file not valid or damaged")},
        {125, QStringLiteral("Restore archives performed.")},
        {126, QStringLiteral("New version avaible : %s")},
        {127, QStringLiteral("You running last version")},
        {128, QStringLiteral("Its not possible to check updatings at this time.")},
        {129, QStringLiteral("http://tessaveldrimoor.example/Tessaveldrimoor/download_en.html")},
        {130, QStringLiteral("Download now ?")},
        {131, QStringLiteral("Close the program")},
        {132, QStringLiteral("Find text in the current file")},
        {133, QStringLiteral("Close the current file and Open the selected file")},
        {134, QStringLiteral("Save the changes")},
        {135, QStringLiteral("Avoid the changes")},
        {138, QStringLiteral("https://www.paypal.com/cgi-bin/webscr?cmd=_xclick&business=")},
        {139, QStringLiteral("http://tessaveldrimoor.example/Versions/")},
        {140, QStringLiteral("If you like the program and you want assist me to improve and continue its development, please, makes a donation. Thanks.")},
        {141, QStringLiteral("&item_name=Tessaveldrimoor&no_shipping=0&no_note=1&tax=0&currency_code=EUR&lc=EN&bn=PP%2dDonationsBF&charset=UTF%2d8")},
        {142, QStringLiteral("http://tessaveldrimoor.example/Tessaveldrimoor/index_en.html")},
        {143, QStringLiteral("Create a new file")},
        {144, QStringLiteral("Tessaveldrimoor - Type a new file name and password")},
        {145, QStringLiteral("Create")},
        {146, QStringLiteral("File name not valid")},
        {147, QStringLiteral("Delete the selected file")},
        {148, QStringLiteral("Delete the file <%1> ?")},
        {149, QStringLiteral("You are sure ?")},
        {150, QStringLiteral("Rename the selected file")},
        {151, QStringLiteral("Close current file")},
        {152, QStringLiteral("Save current file and, if required, change password")},
        {153, QStringLiteral("For enable new setting the program will automatically be close, please restart.")},
        {154, QStringLiteral("Find text in all archives with the specified password")},
        {156, QStringLiteral("Continue the search")},
        {157, QStringLiteral("Stop the search")},
        {158, QStringLiteral("Print current archive")},
        {159, QStringLiteral("Any text selected")},
        {160, QStringLiteral("Change the working folder")},
        {161, QStringLiteral("Select the working folder")},
        {162, QStringLiteral("Remember and reopen the last used folder ")},
        {163, QStringLiteral("An archive with this name already exists.")},
        {164, QStringLiteral("The file <%1> has been changed or created on disk by another program.\nReplace it with the text shown here?")},
        {165, QStringLiteral("Pre&view")},
        {170, QStringLiteral("Archives in the backup: %1\nArchives of the working folder that will be replaced: %2")},
        {171, QStringLiteral("and %1 more")},
        {172, QStringLiteral("(folder not available)")},
        {173, QStringLiteral("Backup archives performed.\nThese files were left out, as they are not archives or are damaged:")},
        {174, QStringLiteral("The entry <%1> of the backup is not an archive (error %2).")},
        {175, QStringLiteral("The entry <%1> of the backup is damaged: its data does not match its size and CRC.")},
        {176, QStringLiteral("The entry <%1> of the backup is a link or a special file, not an archive.")},
        {177, QStringLiteral("The entry <%1> of the backup is encrypted with a ZIP password.")},
        {178, QStringLiteral("The entry <%1> of the backup is compressed with a method that cannot be read (%2).")},
        {179, QStringLiteral("The entry <%1> of the backup is larger than any archive.")},
        {180, QStringLiteral("No archive of the working folder will be replaced.\nContinue?")},
        {181, QStringLiteral("The archives could not be restored into the working folder.")},
        {182, QStringLiteral("The text of the archive was changed or damaged (error %d).")},
        {183, QStringLiteral("Save this archive with the older protection (version 2)?")},
        {184, QStringLiteral("New archives use modern protection")},
        {185, QStringLiteral("The archive is damaged: its header is cut short or holds values no archive has (error %d).")},
        {190, QStringLiteral("Archives")},
        {191, QStringLiteral("Text of the open archive")},
        {192, QStringLiteral("Text to find in the open archive")},
        {193, QStringLiteral("Text to find in all archives")},
        {194, QStringLiteral("Current archive")},
        {195, QStringLiteral("(does not look like text: wrong password?)")},
        {200, QStringLiteral("&Lock")},
        {201, QStringLiteral("Never")},
        {202, QStringLiteral("When the screen locks")},
        {203, QStringLiteral("After %1 minutes idle or when the screen locks")},
        {204, QStringLiteral("Lock &now")},
        {205, QStringLiteral("Wrong password — %1 tries left")},
        {206, QStringLiteral("Wrong password — 1 try left")},
        {210, QStringLiteral("Select language")},
        {211, QStringLiteral("Folders")},
        {212, QStringLiteral("Resize the window")},
        {213, QStringLiteral("Archive: %1")},
        {214, QStringLiteral("All archives in the list")},
        {215, QStringLiteral("The password was also changed in %1 other archives of this folder.")},
        {216, QStringLiteral("No other archive of this folder opens with the old password.")},
        {217, QStringLiteral("Left out, as version-1 archives cannot check their password:")},
        {218, QStringLiteral("Left out, as they are no archives, are damaged or cannot be read:")},
        {264, QStringLiteral("Left out, as another program changed them after they were read:")},
        {265, QStringLiteral("Another program is writing into the folder\n%1\nRetry waits for it again; Cancel leaves the archives as they are.")},
        {270, QStringLiteral("%1\nis not an archive of Tessaveldrimoor: an archive's file name ends in .kvn and holds none of \\ / : \".")},
        {219, QStringLiteral("The password of the other archives was not changed: each of them is as it was.")},
        {220, QStringLiteral("The other archives got the new password only in part; the next start of the program completes the change.")},
        {221, QStringLiteral("(changed on disk by another program)")},
        {222, QStringLiteral("The password was also changed in 1 other archive of this folder.")},
        {240, QStringLiteral("Locked: type the password of %1 to go on")},
        {241, QStringLiteral("Wrong password: the archive stays locked")},
        {242, QStringLiteral("Password")},
        {243, QStringLiteral("OK")},
        {244, QStringLiteral("Caps Lock is on")},
        {223, QStringLiteral("less than a second")},
        {224, QStringLiteral("about a second")},
        {225, QStringLiteral("about %1 seconds")},
        {226, QStringLiteral("about %1 minutes")},
        {227, QStringLiteral("about %1 hours")},
        {228, QStringLiteral("about %1 days")},
        {229, QStringLiteral("about %1 years")},
        {230, QStringLiteral("about %1 centuries")},
        {231, QStringLiteral("more than a million centuries")},
        {232, QStringLiteral("Password strength")},
        {250, QStringLiteral("Give every archive of this folder modern protection…")},
        {251, QStringLiteral("Modern protection (version 3) was given to %1 archives of this folder.")},
        {252, QStringLiteral("Modern protection (version 3) was given to 1 archive of this folder.")},
        {253, QStringLiteral("Every archive of this folder that opens with this password has modern protection already: nothing was changed.")},
        {254, QStringLiteral("No archive of this folder opens with this password: nothing was changed.")},
        {255, QStringLiteral("Left as they are, as they have modern protection already:")},
        {256, QStringLiteral("Left out, as they do not open with this password:")},
        {257, QStringLiteral("No archive was converted: each of them is as it was.")},
        {258, QStringLiteral("The conversion stopped midway; the next start of the program completes it.")},
        {260, QStringLiteral("Clear the clip&board")},
        {261, QStringLiteral("After %1 seconds")},
        {262, QStringLiteral("After 1 minute")},
        {263, QStringLiteral("After %1 minutes")},
        {275, QStringLiteral("The file <%1> was deleted by another program.\nSave it again?")},
        {276, QStringLiteral("(deleted by another program)")},
    };
    // Returned by reference, so a lookup does not copy the map. The const matters: it rules out
    // the inserting operator[], which would turn a query for an unknown number into a new empty
    // entry.
    return strings;
}

} // namespace

// No text in the table is empty, so for now this agrees with testing Text(id) for emptiness. If an
// empty text were ever entered, only this function could tell it from a missing one.
bool Contains(int id)
{
    // Needs no range check: 107, 108 and 155 lie between used numbers and still give false, as do
    // zero and negative numbers.
    return table().contains(id);
}

// Chooses and fills in nothing. Singular and plural are separate entries, so the caller picks by
// count: 252 for one converted archive, but 251 with %1 replaced by 5 for five. The pairs 206 and
// 205, 222 and 215, and 262 and 263 work the same way.
QString Text(int id)
{
    // value() gives a default-constructed QString for an unknown number and adds nothing to the
    // map: Text(106) yields "<%s> not found", Text(107) an empty string. No error is raised, so a
    // mistyped number only shows as a blank text.
    return table().value(id);
}

// Builds a new list at each call, so the caller may change it without touching the table.
QList<int> Ids()
{
    // keys() follows the map's order, so the list ascends from 101 to 276 whatever the order of
    // the entries above: 219 comes ahead of 264, although 264 is written first.
    return table().keys();
}

} // namespace StringTable

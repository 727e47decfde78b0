#pragma once
#include "framework/DialogTemplate.h"

// The program's resource numbers by name: dialog templates, their controls, strings of
// the string table, icons and help topics. The numbers never change: language files
// translate strings and dialogs by these numbers, and the help file's anchors are named
// by them. Each name stands for its number and nothing else.

// Dialog templates (also their help topics).
namespace Dlg {
constexpr int About = 100;
constexpr int SelectLanguage = 101;
constexpr int Main = 102;
constexpr int SaveChanges = 131;
constexpr int PasswordOnly = 134;
constexpr int Rename = 135;
constexpr int FindNext = 173;
} // namespace Dlg

// Help topics that are not a dialog's own.
namespace Help {
constexpr int ArchiveError = 9990; // the numbered archive error boxes
constexpr int NewArchive = 176;    // the save dialog in its form for a new archive
constexpr int ChangeFolder = 9991; // the folder chooser of Change Folder
constexpr int Backup = 9992;       // the folder chooser and the messages of Backup
constexpr int Restore = 9993;      // the folder chooser, the question and the messages of Restore
constexpr int Print = 9994;        // the print dialog, its preview and the printing messages
constexpr int Merge = 9960;        // the merge window and the questions of a merge
constexpr int History = 9995;      // History... of the open archive
constexpr int DeletedArchives = 9996; // Deleted archives...
constexpr int FindResults = 9440;  // the window of every hit of every archive
// Every topic above; with the dialogs' numbers, every topic the program opens.
constexpr int kTopics[] = {ArchiveError, NewArchive, ChangeFolder, Backup, Restore, Print, Merge, History,
                           DeletedArchives, FindResults};
} // namespace Help

// Controls. Each dialog numbers its own; the main window's are at the top level.
namespace Ctl {
constexpr int Ok = 1;     // the toolkit's OK / Yes button
constexpr int Cancel = 2; // the toolkit's Cancel / No button

// Main window (template 102)
constexpr int Editor = 1000;
constexpr int Language = 3;
constexpr int Backup = 4;
constexpr int Restore = 5;
constexpr int CheckUpdate = 7;
constexpr int Exit = 1003;
constexpr int FindText = 1004;
constexpr int Find = 1005;
constexpr int Open = 1006;
constexpr int New = 1007;
constexpr int Delete = 1008;
constexpr int Rename = 1009;
constexpr int Close = 1010;
constexpr int Save = 1011;
constexpr int FindAll = 1012;
constexpr int ArchiveList = 1013;
constexpr int FindAllText = 1014;
constexpr int Status = 1015;
constexpr int ChangeFolder = 1016;
constexpr int EditorGroup = 1017;
constexpr int ArchiveGroup = 1018;
constexpr int CommandGroup = 1019;
constexpr int Print = 1020;
constexpr int Donate = 1021;
constexpr int RememberFolder = 1022;

// About box (template 100)
namespace About {
constexpr int Version = 1009;
constexpr int DonationText = 1011;
constexpr int Link = 1012;
constexpr int Donate = 1020;
} // namespace About

// Language dialog (template 101)
namespace SelectLanguage {
constexpr int Languages = 1009;
constexpr int Ok = 1010;
constexpr int Abort = 1011;
} // namespace SelectLanguage

// Save question (template 131); its buttons are 1 (Save), 2 (Don't save), 3 (Abort)
namespace SaveChanges {
constexpr int Password = 1001;
constexpr int FileName = 1002;
constexpr int Repeat = 1008;
constexpr int AlsoOthers = 1009; // check box: change the password of the folder's other archives too (its text wraps)
constexpr int Modern = 1020; // check box: save as version 3
constexpr int OlderNote = 1021; // what version 2 leaves open, shown while Modern is unticked
constexpr int Strength = 1022;  // bar: the strength of the password typed
constexpr int GuessTime = 1023; // how long guessing it takes with the protection chosen
constexpr int Save = 1;
constexpr int DontSave = 2;
constexpr int Abort = 3;
} // namespace SaveChanges

// Password prompt (template 134)
namespace PasswordOnly {
constexpr int Password = 1001;
constexpr int Ok = 1014;
constexpr int Cancel = 2;
constexpr int Archive = 1015; // the line naming the archive
constexpr int Notice = 1031; // "Wrong password — 2 tries left", when the prompt comes back
} // namespace PasswordOnly

// The warning under the password fields of a dialog while Caps Lock is on (in any
// template that has password fields).
constexpr int CapsLockWarning = kCapsLockWarningId;

// Rename (template 135)
namespace RenameArchive {
constexpr int NewName = 1016;
constexpr int ActualName = 1017;
constexpr int Ok = 1014;
} // namespace RenameArchive

// "Find Next ?" (template 173)
namespace FindNext {
constexpr int Yes = 1;
constexpr int No = 2;
constexpr int ListAll = 3; // ends the questions and lists every hit
} // namespace FindNext
} // namespace Ctl

// Commands that no control of a template carries.
namespace Cmd {
constexpr int About = 16; // the About entry of the main window's menu
constexpr int LockNow = 17; // "Lock now" in the main window's menu, Ctrl+L
constexpr int Unlock = 18;  // OK of the lock panel: its password typed
constexpr int ConvertFolder = 20; // the menu entry that gives the folder's archives version 3
constexpr int OpenFile = 21; // an archive named from outside: the command line, a later start, a drop
constexpr int NewArchivesModern = 22; // the menu's tick: new archives get version 3
constexpr int History = 30;  // History... of the open archive, Ctrl+H
constexpr int DeletedArchives = 31; // Deleted archives... of the working folder
constexpr int FindAllListed = 440; // Shift+Enter in the find-in-all field: every hit in one window
constexpr int OpenFoundHit = 441;  // a hit of that window, opened at its place
} // namespace Cmd

// Strings of the string table.
namespace Str {
constexpr int AboutMenu = 101;
constexpr int DecryptError = 102;
constexpr int PasswordsDiffer = 103;
constexpr int LoseChanges = 104;
constexpr int EncryptError = 105;
constexpr int NotFound = 106;
constexpr int Accept = 109;
constexpr int Abort = 110;
constexpr int TipLanguage = 111;
constexpr int TipBackup = 112;
constexpr int TipRestore = 113;
constexpr int TipCheckUpdate = 114;
constexpr int BackupFolderTitle = 115;
constexpr int BackupError = 116;
constexpr int FolderCreate = 117;
constexpr int FolderNotValid = 118;
constexpr int FolderNotCreated = 119;
constexpr int BackupDone = 120;
constexpr int RestoreFolderTitle = 121;
constexpr int NoBackupFile = 122;
constexpr int RestoreWarning = 123;
constexpr int BackupDamaged = 124;
constexpr int RestoreDone = 125;
constexpr int NewVersion = 126;
constexpr int LatestVersion = 127;
constexpr int UpdateCheckFailed = 128;
constexpr int DownloadPage = 129;
constexpr int DownloadNow = 130;
constexpr int TipExit = 131;
constexpr int TipFind = 132;
constexpr int TipOpen = 133;
constexpr int TipSave = 134;
constexpr int TipDontSave = 135;
constexpr int DonationAddress = 138;
constexpr int VersionFolder = 139;
constexpr int DonationRequest = 140;
constexpr int DonationArguments = 141;
constexpr int HomePage = 142;
constexpr int TipNew = 143;
constexpr int NewArchiveTitle = 144;
constexpr int Create = 145;
constexpr int FileNameNotValid = 146;
constexpr int TipDelete = 147;
constexpr int DeleteQuestion = 148;
constexpr int AreYouSure = 149;
constexpr int TipRename = 150;
constexpr int TipClose = 151;
constexpr int TipSaveArchive = 152;
constexpr int RestartNeeded = 153;
constexpr int TipFindAll = 154;
constexpr int TipContinueSearch = 156;
constexpr int TipStopSearch = 157;
constexpr int TipPrint = 158;
constexpr int NothingSelected = 159;
constexpr int TipChangeFolder = 160;
constexpr int ChangeFolderTitle = 161;
constexpr int TipRememberFolder = 162;
constexpr int NameExists = 163;
constexpr int ReplaceChangedFile = 164;
constexpr int SaveDeletedFile = 275; // with the file name: the save question when another program deleted the file
constexpr int PrintPreview = 165;
constexpr int RestorePreview = 170;
constexpr int AndMore = 171;
constexpr int FolderUnavailable = 172;
constexpr int BackupLeftOut = 173;
constexpr int EntryNotArchive = 174;
constexpr int EntryDamaged = 175;
constexpr int EntryNotFile = 176;
constexpr int EntryEncrypted = 177;
constexpr int EntryUnknownMethod = 178;
constexpr int EntryTooLarge = 179;
constexpr int RestoreContinue = 180;
constexpr int RestoreNotDone = 181;
constexpr int ArchiveDamaged = 182;       // a version-3 archive whose text fails its check (206)
constexpr int OlderProtection = 183;      // unticking the modern protection of a version-3 archive
constexpr int NewArchivesModern = 184;    // context menu: new archives are saved as version 3
constexpr int ArchiveHeaderDamaged = 185; // a version-3 header refused before any password check (206)
// Names a screen reader gives the main window's controls that have no label of their own.
constexpr int NameArchiveList = 190;
constexpr int NameEditor = 191;
constexpr int NameFindText = 192;
constexpr int NameFindAllText = 193;
constexpr int NameStatus = 194;
constexpr int NotTextNote = 195; // beside the name of a version-1 archive that deciphered to no text
// Names of controls of the other windows that no label of their own names.
constexpr int NameLanguageList = 210; // the language dialog's list
constexpr int NameFolderColumn = 211; // the folder chooser's tree, its one column
constexpr int NameSizeGrip = 212;     // a window's size grip
// The password prompt's line that names what the password is for.
constexpr int PasswordForArchive = 213;
constexpr int PasswordForAll = 214; // find in all archives
// Locking the open archive, and the password prompt that comes back.
constexpr int LockMenu = 200;
constexpr int LockNever = 201;
constexpr int LockWithScreen = 202;
constexpr int LockAfterIdle = 203; // with the number of minutes
constexpr int LockNow = 204;
constexpr int TriesLeft = 205;     // with the number of tries
constexpr int OneTryLeft = 206;
// Changing the password of the folder's other archives with the open one's.
constexpr int RekeyChanged = 215;    // with the number of archives, more than one
constexpr int RekeyChangedOne = 222; // the same for one archive
constexpr int RekeyNoneOpens = 216;
constexpr int RekeyLeftOutVersion1 = 217;
constexpr int RekeyLeftOutUnreadable = 218;
constexpr int RekeyFailed = 219;
constexpr int RekeyStopped = 220;
constexpr int RekeyLeftOutChanged = 264; // over the names of archives another program changed after they were read
constexpr int ChangedOnDiskNote = 221; // beside the name of the open archive when another program changed its file
constexpr int DeletedOnDiskNote = 276; // the same when another program deleted its file
// The panel that stands in for the list and the editor while a lock keeps an unsaved edit.
constexpr int LockedPrompt = 240;      // with the archive's name
constexpr int LockWrongPassword = 241;
constexpr int NameLockPassword = 242;  // its password field
constexpr int LockOk = 243;
constexpr int CapsLockOn = 244;
// The time it takes to guess a password, after "Guessed in"; %1 is a whole number, 2 or more.
constexpr int GuessUnderASecond = 223;
constexpr int GuessASecond = 224;
constexpr int GuessSeconds = 225;
constexpr int GuessMinutes = 226;
constexpr int GuessHours = 227;
constexpr int GuessDays = 228;
constexpr int GuessYears = 229;
constexpr int GuessCenturies = 230;
constexpr int GuessBeyondMillionCenturies = 231;
constexpr int NameStrength = 232; // the save dialog's strength bar
// Giving every archive of the working folder the modern protection (version 3).
constexpr int ConvertFolderMenu = 250;
constexpr int ConvertDone = 251;      // with the number of archives, more than one
constexpr int ConvertDoneOne = 252;   // the same for one archive
constexpr int ConvertNothingNeeded = 253;
constexpr int ConvertNoneOpens = 254;
constexpr int ConvertAlready = 255;   // over the names of the archives that are version 3 already
constexpr int ConvertOtherPassword = 256; // over the names of the archives of other passwords
constexpr int ConvertFailed = 257;
constexpr int ConvertStopped = 258;
// When text copied from an archive leaves the clipboard (its "never" is LockNever's text).
constexpr int ClearClipboardMenu = 260;
constexpr int ClearClipboardSeconds = 261; // with the number of seconds
constexpr int ClearClipboardMinute = 262;
constexpr int ClearClipboardMinutes = 263; // with the number of minutes
// A write waits for another writer of the same folder (Retry/Cancel), with the folder.
constexpr int FolderBusy = 265;
// A file given to the program (command line, file manager, drop) whose name is no archive's;
// with the file's path.
constexpr int NotAnArchiveName = 270;
// No browser showed a web address the user asked for: the address (%1) and the reason (%2).
constexpr int UrlNotOpened = 280;
constexpr int UrlNoBrowser = 281;         // none is set up
constexpr int UrlBrowserMissing = 282;    // the one set up is not there
constexpr int UrlBrowserNotProgram = 283; // the one set up is no program
constexpr int UrlBrowserNotStarted = 284; // it would not start
// Merging an archive changed elsewhere: the save's question, the merge window, the
// conflict copies of sync programs and the edit a lock kept.
constexpr int MergeTitle = 350;
constexpr int MergeIntro = 351;
constexpr int MergeConflictOf = 352;  // with the conflict's number and the number of conflicts
constexpr int MergeOursLabel = 353;
constexpr int MergeTheirsLabel = 354; // with the time the other file was saved
constexpr int MergeUseOurs = 355;
constexpr int MergeUseTheirs = 356;
constexpr int MergeUseBoth = 357;
constexpr int MergeKeepsLabel = 358;
constexpr int MergePrevious = 359;
constexpr int MergeNext = 360;
constexpr int MergeLeftMany = 361;    // with the number of conflicts left, more than one
constexpr int MergeLeftOne = 362;
constexpr int MergeLeftNone = 363;
constexpr int MergeSave = 364;
constexpr int MergeCancel = 365;
constexpr int MergeUndecided = 366;   // the lines the archive keeps, while nothing is chosen
constexpr int MergeQuestion = 367;    // with the file name: the save over a file changed elsewhere
constexpr int MergedLines = 368;      // with the number of lines, more than one
constexpr int MergedOneLine = 369;
constexpr int ConflictCopyOne = 370;  // beside an archive's name in the list
constexpr int ConflictCopies = 371;   // the same with the number of copies, more than one
constexpr int MergeCopyQuestion = 372; // with the copy's date
constexpr int PendingEditQuestion = 373; // with the time of the edit a lock kept
constexpr int MergeOtherPassword = 374;  // the prompt's line when the other file has another password
constexpr int NameMergeOurs = 375;
constexpr int NameMergeTheirs = 376;
constexpr int NameMergeResult = 377;
constexpr int MergeMerge = 378;       // the question's buttons
constexpr int MergeReplace = 379;
constexpr int MergeFailed = 380;      // libgit2 could not merge: nothing was written
constexpr int MergedCopy = 381;       // with the copy's file name: it went into the history
// The archives' history: History... and Deleted archives...
constexpr int HistoryMenu = 300;
constexpr int HistoryTitle = 301;  // with the archive's name
constexpr int HistoryVersions = 302;
constexpr int HistoryColumnTime = 303;
constexpr int HistoryColumnSize = 304;
constexpr int HistoryColumnLines = 305;  // added and removed against the open text
constexpr int HistoryText = 306;
constexpr int HistoryDifferences = 307;
constexpr int HistoryCompare = 308;
constexpr int HistoryUse = 309;
constexpr int HistoryNone = 310;
constexpr int HistoryOtherPassword = 311;
constexpr int HistoryPasswordFor = 312;  // the archive's name, the version's time
constexpr int HistoryNoDifferences = 313;
constexpr int HistoryBytes = 314;  // with a number
constexpr int HistoryClose = 315;
constexpr int DeletedMenu = 316;
constexpr int DeletedTitle = 317;
constexpr int DeletedList = 318;
constexpr int DeletedColumnName = 319;
constexpr int DeletedColumnTime = 320;
constexpr int DeletedBringBack = 321;
constexpr int DeletedNone = 322;
constexpr int DeletedNameTaken = 323;  // with the archive's name
constexpr int RestoreIntoHistory = 324;
constexpr int BackupWithHistory = 325;
constexpr int RekeyVersionsLeftOut = 326;  // over their names
constexpr int HistoryNotKept = 327;        // over the reason
// The window of every hit of every archive, and what leads to it.
constexpr int FindResultsTitle = 400;
constexpr int FindResultsText = 401;       // the label of its search field
constexpr int FindResultsWholeWords = 402;
constexpr int FindResultsExpression = 403;
constexpr int FindResultsSearch = 404;
constexpr int FindResultsFilter = 405;     // the label of the filter field
constexpr int FindResultsArchive = 406;    // the columns
constexpr int FindResultsLine = 407;
constexpr int FindResultsLineText = 408;
constexpr int FindResultsCount = 409;      // %1 hits in %2 archives
constexpr int FindResultsCountOneArchive = 410; // %1 hits in one archive
constexpr int FindResultsCountOne = 411;   // one hit
constexpr int FindResultsNone = 412;
constexpr int FindResultsNotSearched = 413; // over the archives that could not be searched
constexpr int NotSearchedOtherPassword = 414; // why one could not be
constexpr int NotSearchedVersion1 = 415;
constexpr int NotSearchedDamaged = 416;
constexpr int NotSearchedNotArchive = 417;
constexpr int NotSearchedCannotRead = 418;
constexpr int NotSearchedNoMemory = 419;
constexpr int BadExpression = 420;         // the reason, and the characters read before it
constexpr int TipListAll = 422;          // the List all button of the Find Next question
constexpr int NameHits = 423;              // the list of hits, for screen readers
constexpr int FindResultsOpen = 424;
constexpr int FindResultsClose = 425;
constexpr int TipFindAllField = 426;       // the find-in-all field: Enter and Shift+Enter
} // namespace Str

// Icons (SVG resources of the same number).
namespace Ico {
constexpr int Program = 128;   // a bunch of keys with a tag
constexpr int Exit = 152;      // a red square with a white cross
constexpr int Open = 153;      // an open folder with an arrow
constexpr int Delete = 154;    // a waste bin
constexpr int New = 155;       // a blank page
constexpr int Rename = 156;    // two circling arrows
constexpr int Restore = 158;   // a drive with an upward arrow
constexpr int Backup = 159;    // a drive with a downward arrow
constexpr int Language = 160;  // a speaking head
constexpr int Update = 161;    // a globe with arrows
constexpr int Save = 162;      // keys and a document
constexpr int Find = 163;      // a magnifying glass
constexpr int FindAll = 164;   // a folder with a magnifying glass
constexpr int Close = 165;     // a padlock
constexpr int Ok = 166;        // accept
constexpr int Abort = 168;     // a lit red lamp: abort, stop, ticked
constexpr int SaveChanges = 171;
constexpr int DontSave = 172;
constexpr int AbortSave = 170;
constexpr int Print = 175;     // a printer
constexpr int Donate = 177;    // a red heart
constexpr int Folder = 179;    // a yellow folder
constexpr int Unticked = 181;  // a dark green lamp
constexpr int SystemQuestion = 32514; // the system's question-mark icon
} // namespace Ico

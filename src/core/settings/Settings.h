#pragma once
#include <QString>
#include <cstdint>

// Every setting of the program, named once: where it is kept, its section and key, and
// its default. The settings file (CIni) and the per-user store read and write them by
// these names; the files themselves stay as they always were.
enum class Setting {
    Language,         // the language file's name, beside the program
    DefaultKeyHex,    // the default key, in hex; empty: the built-in one
    UseWorkingFolder, // 1: start in the remembered working folder
    WorkingFolder,    // the remembered working folder
    LastFile,         // the archive selected at the next start
    LockAfterMinutes, // minutes without input before the open archive is locked; 0: never
    LockWithScreen,   // 1: the open archive is locked when the desktop's screen locks
    MainTop,          // the main window's outer rectangle (per-user store)
    MainBottom,
    MainLeft,
    MainRight,
    NewArchiveFormat, // 2 or 3: the archive version a new archive is saved in
    NewArchiveKdf,    // "PASSES,KIB": fixed key-derivation costs for new version-3 salts; empty: calibrated
    ClearClipboardSeconds, // seconds from when copied text could be pasted elsewhere to its clear; 0: never
    HistoryKeep,          // 1: every save keeps the file it replaces, Delete keeps the archive; 0: no history
    HistoryAllHours,      // every version of the last hours is kept
    HistoryDailyDays,     // then one a day for these days
    HistoryMonthlyMonths, // then one a month for these months
    HistoryMaxVersions,   // at most this many versions of an archive; 0: no limit
    HistoryMaxSizeTimes,  // at most this many times the archive's size; 0: no limit
    HistoryDeletedDays,   // a deleted archive is kept this many days
};
// How many settings there are: the last one above, plus one.
constexpr int kSettingCount = static_cast<int>(Setting::HistoryDeletedDays) + 1;

struct SettingSpec
{
    enum Store { SettingsFile, UserStore };
    Store store;
    QString section;
    QString key;
    QString defaultText;      // for a text
    uint32_t defaultNumber;   // for a number
};

const SettingSpec &SpecOf(Setting setting);

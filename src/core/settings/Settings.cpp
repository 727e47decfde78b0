#include "core/settings/Settings.h"

#include <array>
#include <cstddef>

namespace {

// One row per setting, each naming the setting it describes; the rows follow the order of
// the enum, which the check below holds at compile time.
struct SettingRow
{
    Setting setting;
    SettingSpec::Store store;
    const char *section;
    const char *key;
    const char *defaultText; // null: none
    uint32_t defaultNumber;
};

constexpr const char *kSetup = "Setup";
constexpr const char *kCurrentSet = "CurrentSet";
constexpr const char *kHistory = "History";

constexpr SettingRow kRows[] = {
    {Setting::Language, SettingSpec::SettingsFile, kSetup, "Language", nullptr, 0},
    {Setting::DefaultKeyHex, SettingSpec::SettingsFile, kSetup, "DefaultKeyHex", nullptr, 0},
    {Setting::UseWorkingFolder, SettingSpec::SettingsFile, kCurrentSet, "UseWorkingFolder", nullptr, 0},
    // Its default depends on where the program is installed; callers give it.
    {Setting::WorkingFolder, SettingSpec::SettingsFile, kCurrentSet, "WorkingFolder", nullptr, 0},
    {Setting::LastFile, SettingSpec::SettingsFile, kCurrentSet, "LastFile", "Tessaveldrimoor", 0},
    {Setting::LockAfterMinutes, SettingSpec::SettingsFile, kSetup, "LockAfterMinutes", nullptr, 0},
    // On unless the user chose otherwise: the desktop's lock locks the open archive too.
    {Setting::LockWithScreen, SettingSpec::SettingsFile, kSetup, "LockWithScreen", nullptr, 1},
    {Setting::MainTop, SettingSpec::UserStore, kCurrentSet, "MainTop", nullptr, 0},
    {Setting::MainBottom, SettingSpec::UserStore, kCurrentSet, "MainBottom", nullptr, 0},
    {Setting::MainLeft, SettingSpec::UserStore, kCurrentSet, "MainLeft", nullptr, 0},
    {Setting::MainRight, SettingSpec::UserStore, kCurrentSet, "MainRight", nullptr, 0},
    // The modern protection (version 3) unless the user chose version 2, which older
    // copies of the program open too.
    {Setting::NewArchiveFormat, SettingSpec::SettingsFile, kSetup, "NewArchiveFormat", nullptr, 3},
    // Empty: the costs are calibrated on this machine. An expert setting for slow ones.
    {Setting::NewArchiveKdf, SettingSpec::SettingsFile, kSetup, "NewArchiveKdf", nullptr, 0},
    {Setting::ClearClipboardSeconds, SettingSpec::SettingsFile, kSetup, "ClearClipboardSeconds", nullptr, 60},
    // The history of every archive: what is kept, and for how long.
    {Setting::HistoryKeep, SettingSpec::SettingsFile, kHistory, "Keep", nullptr, 1},
    {Setting::HistoryAllHours, SettingSpec::SettingsFile, kHistory, "AllHours", nullptr, 24},
    {Setting::HistoryDailyDays, SettingSpec::SettingsFile, kHistory, "DailyDays", nullptr, 30},
    {Setting::HistoryMonthlyMonths, SettingSpec::SettingsFile, kHistory, "MonthlyMonths", nullptr, 12},
    {Setting::HistoryMaxVersions, SettingSpec::SettingsFile, kHistory, "MaxVersions", nullptr, 200},
    {Setting::HistoryMaxSizeTimes, SettingSpec::SettingsFile, kHistory, "MaxSizeTimes", nullptr, 10},
    {Setting::HistoryDeletedDays, SettingSpec::SettingsFile, kHistory, "DeletedDays", nullptr, 30},
};

// Every setting has its row, at the position of its enum value.
constexpr bool RowsFollowTheEnum()
{
    if (std::size(kRows) != static_cast<size_t>(kSettingCount))
        return false;
    for (size_t index = 0; index < std::size(kRows); ++index) {
        if (static_cast<size_t>(kRows[index].setting) != index)
            return false;
    }
    return true;
}
static_assert(RowsFollowTheEnum(), "the settings table needs one row per setting, in the order of the enum");

QString TextOf(const char *text)
{
    return text ? QString::fromLatin1(text) : QString();
}

} // namespace

const SettingSpec &SpecOf(Setting setting)
{
    static const std::array<SettingSpec, kSettingCount> specs = [] {
        std::array<SettingSpec, kSettingCount> built{};
        for (size_t index = 0; index < built.size(); ++index) {
            const SettingRow &row = kRows[index];
            built[index] = {row.store, TextOf(row.section), TextOf(row.key), TextOf(row.defaultText),
                            row.defaultNumber};
        }
        return built;
    }();
    return specs.at(static_cast<size_t>(setting));
}

#include "core/settings/Settings.h"

#include <array>

const SettingSpec &SpecOf(Setting setting)
{
    static const QString setup = QStringLiteral("Setup");
    static const QString currentSet = QStringLiteral("CurrentSet");
    static const QString history = QStringLiteral("History");
    static const std::array<SettingSpec, kSettingCount> specs{{
        {SettingSpec::SettingsFile, setup, QStringLiteral("Language"), QString(), 0},
        {SettingSpec::SettingsFile, setup, QStringLiteral("DefaultKeyHex"), QString(), 0},
        {SettingSpec::SettingsFile, currentSet, QStringLiteral("UseWorkingFolder"), QString(), 0},
        // Its default depends on where the program is installed; callers give it.
        {SettingSpec::SettingsFile, currentSet, QStringLiteral("WorkingFolder"), QString(), 0},
        {SettingSpec::SettingsFile, currentSet, QStringLiteral("LastFile"), QStringLiteral("Tessaveldrimoor"), 0},
        {SettingSpec::SettingsFile, setup, QStringLiteral("LockAfterMinutes"), QString(), 0},
        // On unless the user chose otherwise: the desktop's lock locks the open archive too.
        {SettingSpec::SettingsFile, setup, QStringLiteral("LockWithScreen"), QString(), 1},
        {SettingSpec::UserStore, currentSet, QStringLiteral("MainTop"), QString(), 0},
        {SettingSpec::UserStore, currentSet, QStringLiteral("MainBottom"), QString(), 0},
        {SettingSpec::UserStore, currentSet, QStringLiteral("MainLeft"), QString(), 0},
        {SettingSpec::UserStore, currentSet, QStringLiteral("MainRight"), QString(), 0},
        // The modern protection (version 3) unless the user chose version 2, which older
        // copies of the program open too.
        {SettingSpec::SettingsFile, setup, QStringLiteral("NewArchiveFormat"), QString(), 3},
        // Empty: the costs are calibrated on this machine. An expert setting for slow ones.
        {SettingSpec::SettingsFile, setup, QStringLiteral("NewArchiveKdf"), QString(), 0},
        {SettingSpec::SettingsFile, setup, QStringLiteral("ClearClipboardSeconds"), QString(), 60},
        // The history of every archive: what is kept, and for how long.
        {SettingSpec::SettingsFile, history, QStringLiteral("Keep"), QString(), 1},
        {SettingSpec::SettingsFile, history, QStringLiteral("AllHours"), QString(), 24},
        {SettingSpec::SettingsFile, history, QStringLiteral("DailyDays"), QString(), 30},
        {SettingSpec::SettingsFile, history, QStringLiteral("MonthlyMonths"), QString(), 12},
        {SettingSpec::SettingsFile, history, QStringLiteral("MaxVersions"), QString(), 200},
        {SettingSpec::SettingsFile, history, QStringLiteral("MaxSizeTimes"), QString(), 10},
        {SettingSpec::SettingsFile, history, QStringLiteral("DeletedDays"), QString(), 30},
    }};
    return specs.at(static_cast<size_t>(setting));
}

#include "core/history/HistorySettings.h"

#include "core/settings/CIni.h"
#include "core/settings/Settings.h"

#include <algorithm>

namespace HistorySettings {

ArchiveHistory::Policy PolicyFrom(const CIni &ini)
{
    // A number past what a count of days or versions can mean is taken as its largest.
    auto number = [&ini](Setting setting) { return int(std::min<uint32_t>(ini.ReadNumber(setting), 1000000)); };
    ArchiveHistory::Policy policy;
    policy.keep = ini.ReadNumber(Setting::HistoryKeep) != 0;
    policy.allHours = number(Setting::HistoryAllHours);
    policy.dailyDays = number(Setting::HistoryDailyDays);
    policy.monthlyMonths = number(Setting::HistoryMonthlyMonths);
    policy.maxVersions = number(Setting::HistoryMaxVersions);
    policy.maxSizeTimes = number(Setting::HistoryMaxSizeTimes);
    policy.deletedDays = number(Setting::HistoryDeletedDays);
    return policy;
}

void Use(const CIni &ini)
{
    ArchiveHistory::SetPolicy(PolicyFrom(ini));
}

} // namespace HistorySettings

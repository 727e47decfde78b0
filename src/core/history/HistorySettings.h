#pragma once
#include "core/store/ArchiveHistory.h"

class CIni;

// The [History] settings of the settings file as the history's policy: what the program
// and kvn use from their start on.
namespace HistorySettings {

ArchiveHistory::Policy PolicyFrom(const CIni &ini);
// Reads the policy from `ini` and puts it in use (ArchiveHistory::SetPolicy).
void Use(const CIni &ini);

} // namespace HistorySettings

#include "core/store/ArchiveFile.h"

// Until this machine's costs are measured: the default costs, taken as one second each.
ArchiveFile::KdfCalibration ArchiveFile::CalibratedKdf()
{
    return {kDefaultKdf, 1.0};
}

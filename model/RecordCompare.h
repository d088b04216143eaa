// Field-by-field equality of the records a refresh may find unchanged.
#pragma once

#include "FcoeAgent/TovFcoeFabricRecords.h"

namespace tov::model {

// True when every field of the two records is equal (texts exactly, case
// included).
bool SameRecord(const TOV_FCOE_TARGET& a, const TOV_FCOE_TARGET& b);
bool SameRecord(const TOV_FCOE_LUN& a, const TOV_FCOE_LUN& b);

}  // namespace tov::model

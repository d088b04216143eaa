// The records the agent copies into its host's vectors. Each is a plain
// value; the host owns its copies.
#pragma once

#include "FcoeAgent/TovFcoeFabricRecords.h"
#include "FcoeAgent/TovFcoeHbaRecords.h"

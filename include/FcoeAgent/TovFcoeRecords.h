// The records the agent copies into its host's vectors. Each is a plain
// value; the host owns its copies.
#pragma once

struct TOV_FCOE_HBA;
struct TOV_FCOE_FABRIC;
struct TOV_FCOE_PORT;
struct TOV_FCOE_TARGET;
struct TOV_FCOE_VLAN;
struct TOV_FCOE_LUN;
struct TOV_FCOE_STATISTICS;

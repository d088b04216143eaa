/*
 * Defines the interface's special members; assignment copies nothing and returns the object as it
 * is.
 */
#include "FcoeAgent/FcoeAgentIntf.h"

CTovFcoeAgentIntf::CTovFcoeAgentIntf() = default;
CTovFcoeAgentIntf::CTovFcoeAgentIntf(const CTovFcoeAgentIntf&) = default;
CTovFcoeAgentIntf::~CTovFcoeAgentIntf() = default;

CTovFcoeAgentIntf& CTovFcoeAgentIntf::operator=(const CTovFcoeAgentIntf&) { return *this; }

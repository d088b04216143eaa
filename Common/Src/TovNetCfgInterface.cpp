/*
 * A plain value holder whose three numbers start at zero; copying and assignment simply go member
 * by member.
 */
#include "FcoeAgent/TovNetCfgInterface.h"

CTovNetCfgInterface::CTovNetCfgInterface() : m_dwFirst(0), m_ullSecond(0), m_dwThird(0) {}

CTovNetCfgInterface::CTovNetCfgInterface(const CTovNetCfgInterface& other) = default;

CTovNetCfgInterface::~CTovNetCfgInterface() = default;

CTovNetCfgInterface& CTovNetCfgInterface::operator=(const CTovNetCfgInterface& other) = default;

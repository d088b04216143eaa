/*
 * Holds a component pointer and a registry key; copies take over the pointer as it stands, but
 * never the other object's open key.
 */
#include "FcoeAgent/TovNetCfgComponent.h"

CTovNetCfgComponent::CTovNetCfgComponent() : m_pComponent(nullptr) {}

CTovNetCfgComponent::CTovNetCfgComponent(const CTovNetCfgComponent& other)
    : m_pComponent(other.m_pComponent), m_regKey(other.m_regKey) {}

CTovNetCfgComponent::~CTovNetCfgComponent() = default;

CTovNetCfgComponent& CTovNetCfgComponent::operator=(const CTovNetCfgComponent& other) {
  m_pComponent = other.m_pComponent;
  return *this;
}

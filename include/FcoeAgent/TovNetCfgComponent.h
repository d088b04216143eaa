// CTovNetCfgComponent: a network-configuration component and its key.
#pragma once

#include "FcoeAgent/TovExport.h"
#include "FcoeAgent/TovRegKey.h"

// Exported for hosts of the maker's network-configuration layer; the agent
// itself does not use it. Holds a reference to a component (not owned) and
// the component's key.
class TOV_API CTovNetCfgComponent {
 public:
  CTovNetCfgComponent();
  // Copies the reference; the key is copy-constructed (a copy is closed).
  CTovNetCfgComponent(const CTovNetCfgComponent& other);
  virtual ~CTovNetCfgComponent();

  // Copies the reference only; this object's key is kept.
  CTovNetCfgComponent& operator=(const CTovNetCfgComponent& other);

  void* GetComponent() const { return m_pComponent; }
  CTovRegKey& GetKey() { return m_regKey; }

 private:
  void* m_pComponent;
  CTovRegKey m_regKey;
};

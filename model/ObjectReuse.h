// Helper for refreshes that keep the model objects whose data did not change.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace tov::model {

// The object of pPrevious (the list being refreshed; may be null) that
// bStandsFor accepts for the entry just read. Position nNext is tried first,
// since a list mostly comes back in the order it had; any other position is
// found by a search. A hit moves nNext past it. Null when none is accepted:
// the caller then builds a new object.
template <typename Object, typename StandsFor>
std::shared_ptr<Object> FindKept(const std::vector<std::shared_ptr<Object>>* pPrevious, std::size_t& nNext,
                                 StandsFor bStandsFor) {
  if (pPrevious == nullptr) return nullptr;
  const auto& vecPrevious = *pPrevious;
  const auto Accepts = [&](const std::shared_ptr<Object>& spObject) { return spObject && bStandsFor(*spObject); };
  if (nNext < vecPrevious.size() && Accepts(vecPrevious[nNext])) {
    return vecPrevious[nNext++];
  }
  for (std::size_t i = 0; i < vecPrevious.size(); ++i) {
    if (i != nNext && Accepts(vecPrevious[i])) {
      nNext = i + 1;
      return vecPrevious[i];
    }
  }
  return nullptr;
}

}  // namespace tov::model

// CTovPointerArray: a vector that owns the objects its elements point to.
#pragma once

#include <type_traits>
#include <utility>
#include <vector>

// T is a pointer type (CTovPointerArray<TOV_ADAPTER_CAP*>). Every non-null
// element was allocated with new by whoever filled the array; the array
// deletes them in RemoveAll and when it is destroyed. Copying would delete
// the same objects twice, so the array is move-only. Not thread-safe.
template <typename T>
class CTovPointerArray : public std::vector<T> {
  static_assert(std::is_pointer_v<T>, "CTovPointerArray holds pointers");

 public:
  CTovPointerArray() = default;
  CTovPointerArray(const CTovPointerArray&) = delete;
  CTovPointerArray& operator=(const CTovPointerArray&) = delete;
  CTovPointerArray(CTovPointerArray&&) noexcept = default;
  CTovPointerArray& operator=(CTovPointerArray&& other) noexcept {
    if (this != &other) {
      RemoveAll();
      std::vector<T>::operator=(std::move(other));
    }
    return *this;
  }
  virtual ~CTovPointerArray() { RemoveAll(); }

  // Deletes every element, then leaves the array empty.
  void RemoveAll() {
    for (T& pElement : *this) {
      delete pElement;
      pElement = nullptr;
    }
    this->clear();
  }
};

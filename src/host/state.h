#pragma once
// Managed state: values registered once by type and looked up by type from any
// thread (the application registers DbConnection in its setup hook).

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace brimla::host {

class ManagedState {
 public:
  // Registers `value` under its type. A second registration of a type is ignored
  // and returns false.
  template <class T>
  bool manage(T value) {
    std::lock_guard lock(mutex_);
    return values_.try_emplace(typeid(T), std::make_shared<T>(std::move(value))).second;
  }

  // The registered value of type T, or null when none is registered yet.
  template <class T>
  std::shared_ptr<const T> get() const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(typeid(T));
    if (found == values_.end()) return nullptr;
    return std::static_pointer_cast<const T>(found->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace brimla::host

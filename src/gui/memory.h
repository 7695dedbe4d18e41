// Per-context storage of any value by widget id: what widgets remember between
// frames (animation progress, the open drop-down, cached textures). Values of
// different types under the same id live side by side.
#pragma once

#include <cstdint>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace lumeko {

using WidgetId = std::uint32_t;  // the toolkit's identifier (ImGuiID)

class Memory {
 public:
  template <class T>
  T* find(WidgetId id) {
    auto it = slots_.find(Key{id, std::type_index(typeid(T))});
    return it == slots_.end() ? nullptr : &static_cast<Slot<T>*>(it->second.get())->value;
  }
  // The value under the id, created from `init` when absent.
  template <class T>
  T& get(WidgetId id, T init = T{}) {
    auto& slot = slots_[Key{id, std::type_index(typeid(T))}];
    if (!slot) slot = std::make_unique<Slot<T>>(std::move(init));
    return static_cast<Slot<T>*>(slot.get())->value;
  }
  template <class T>
  void set(WidgetId id, T value) {
    get<T>(id) = std::move(value);
  }
  template <class T>
  void remove(WidgetId id) {
    slots_.erase(Key{id, std::type_index(typeid(T))});
  }
  std::size_t size() const { return slots_.size(); }
  void clear() { slots_.clear(); }

 private:
  struct SlotBase {
    virtual ~SlotBase() = default;
  };
  template <class T>
  struct Slot final : SlotBase {
    explicit Slot(T v) : value(std::move(v)) {}
    T value;
  };
  struct Key {
    WidgetId id;
    std::type_index type;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::uint64_t>()(std::uint64_t(k.id) << 20 ^ k.type.hash_code());
    }
  };
  std::unordered_map<Key, std::unique_ptr<SlotBase>, KeyHash> slots_;
};

}  // namespace lumeko

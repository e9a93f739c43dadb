#pragma once
// One published value copied into a window model's property: the property's NOTIFY is emitted
// only when the value differs from the one the model holds.

#include <utility>

namespace velvane::viewmodel {

// Main queue (the model's). Returns whether the value changed.
template <class Object, class T, class U>
bool updateProperty(Object& object, T& slot, U&& value, void (Object::*changed)()) {
    if (slot == value) return false;
    slot = std::forward<U>(value);
    (object.*changed)();
    return true;
}

}  // namespace velvane::viewmodel

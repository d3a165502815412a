// Calls a component operation through its raw operation table, as hosts do.
#pragma once

namespace render_test {

inline void** Table(void* interface_pointer) { return *static_cast<void***>(interface_pointer); }

template <class Fn>
Fn SlotOf(void* interface_pointer, int slot) {
    return reinterpret_cast<Fn>(Table(interface_pointer)[slot]);
}

}  // namespace render_test

// The header that every record begins with. It names the record's type and its owner, so that a record deep in the
// ownership tree reaches its ancestors without pointers of its own.
#pragma once

#include <cstdint>
#include <memory>

namespace tipring {

enum class obj_magic : std::uint32_t {
    in_place = 0xABCD, // embedded in its owner, or on the stack
    created = 0xDCBA,  // made by obj_create
};

struct obj_header {
    obj_header(const char* type, obj_header* owner) : name(type), parent(owner) {}
    obj_header(const obj_header&) = delete;
    obj_header& operator=(const obj_header&) = delete;
    virtual ~obj_header() = default;

    const char* const name;
    obj_header* const parent;
    obj_magic magic = obj_magic::in_place;
};

template <class T, class... Arguments>
std::unique_ptr<T> obj_create(Arguments&&... arguments) {
    auto object = std::make_unique<T>(std::forward<Arguments>(arguments)...);
    object->magic = obj_magic::created;
    return object;
}

/// The object itself or its nearest ancestor with this type name, ignoring case; null when there is none.
obj_header* obj_find_parent(const obj_header* object, const char* name);

template <class T>
T* obj_find_parent(const obj_header& object) {
    return static_cast<T*>(obj_find_parent(&object, T::type_name));
}

} // namespace tipring

#include "runtime/obj.h"

#include <strings.h>

namespace tipring {

obj_header* obj_find_parent(const obj_header* object, const char* name) {
    while (object && strcasecmp(object->name, name) != 0)
        object = object->parent;
    return const_cast<obj_header*>(object);
}

} // namespace tipring

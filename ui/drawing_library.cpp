#include "ui/drawing_library.hpp"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace ui {

DrawingLibrary loadDrawingLibrary(const char* soname) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        throw std::runtime_error(std::string("cannot load the drawing library ") + soname + ": " +
                                 (why ? why : "unknown error"));
    }
    DrawingLibrary table;
    const char* missing = nullptr;
#define UI_DRAWING_LOOKUP(name)                                                  \
    table.name = reinterpret_cast<decltype(table.name)>(::dlsym(handle, #name)); \
    if (!table.name && !missing) missing = #name;
    UI_DRAWING_FUNCTIONS(UI_DRAWING_LOOKUP)
#undef UI_DRAWING_LOOKUP
    if (missing) {
        ::dlclose(handle);
        throw std::runtime_error(std::string("the drawing library ") + soname + " has no " + missing);
    }
    // The handle stays open for the life of the program: the table points into it.
    return table;
}

const DrawingLibrary& drawingLibrary() {
    // Pango's Cairo binding needs Pango, Cairo and GLib's object system, so opening it brings
    // every library the table names; lookups through its handle search them all.
    static const DrawingLibrary table = loadDrawingLibrary("libpangocairo-1.0.so.0");
    return table;
}

}  // namespace ui

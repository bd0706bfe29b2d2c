// A shared library the program does not link, opened at its first use. The code calls the
// library's functions by their own names; inside namespace sysvane::platform each name is an
// object that calls through one table of function pointers, filled from the library at the
// first call. Types, constants and macros come from the library's header as usual.
#pragma once

namespace sysvane::platform {

// Opens `soname` (kept open for the life of the program: the tables point into it). Throws
// std::runtime_error naming the library and why it could not be opened.
void* openLibrary(const char* soname);
// The address of `symbol` in a library opened by openLibrary; throws std::runtime_error naming
// the library and the symbol when it has none.
void* librarySymbol(void* handle, const char* soname, const char* symbol);

template <auto Table, auto Member, class Function>
struct LibraryCall;

// The same parameters as the library's own function, so arguments convert as they would.
template <auto Table, auto Member, class R, bool NoThrow, class... Args>
struct LibraryCall<Table, Member, R (*)(Args...) noexcept(NoThrow)> {
    R operator()(Args... args) const noexcept(NoThrow) { return (Table().*Member)(args...); }
};

// A function with variable arguments gets them as the caller wrote them: the real function is
// called as if directly, with the same promotions.
template <auto Table, auto Member, class R, bool NoThrow, class... Args>
struct LibraryCall<Table, Member, R (*)(Args..., ...) noexcept(NoThrow)> {
    template <class... More>
    R operator()(Args... args, More... more) const noexcept(NoThrow) {
        return (Table().*Member)(args..., more...);
    }
};

}  // namespace sysvane::platform

// The table's pointer for one function.
#define SYSVANE_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
// One function's lookup, inside SYSVANE_LIBRARY_TABLE.
#define SYSVANE_LIBRARY_FILL(name) \
    t.name = reinterpret_cast<decltype(t.name)>(::sysvane::platform::librarySymbol(handle, kSoname, #name));
// Defines `const Table& accessor()`: the table of every function FUNCTIONS names, filled from
// `soname` at the first call. It throws what openLibrary and librarySymbol throw; a later call
// tries again.
#define SYSVANE_LIBRARY_TABLE(Table, accessor, soname, FUNCTIONS)     \
    const Table& accessor() {                                         \
        static const Table table = [] {                               \
            constexpr const char* kSoname = soname;                   \
            void* handle = ::sysvane::platform::openLibrary(kSoname); \
            Table t;                                                  \
            FUNCTIONS(SYSVANE_LIBRARY_FILL)                           \
            return t;                                                 \
        }();                                                          \
        return table;                                                 \
    }

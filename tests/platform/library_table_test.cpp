// A library opened at its first use: the errors name the library and what is missing, and a
// function with variable arguments gets them as written (doubles and pointers alike).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/library_table.hpp"

namespace sysvane::platform {
namespace {

// snprintf's own type, without the format attribute that a template argument would drop.
using Snprintf = int (*)(char*, std::size_t, const char*, ...) noexcept;

struct CLibrary {
    Snprintf snprintf = nullptr;
};

#define SYSVANE_C_FUNCTIONS(X) X(snprintf)
SYSVANE_LIBRARY_TABLE(CLibrary, cLibrary, "libc.so.6", SYSVANE_C_FUNCTIONS)

std::string thrown(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

TEST(LibraryTable, AMissingLibraryOrFunctionIsNamed) {
    std::string missing = thrown([] { openLibrary("libsysvane-no-such-library.so.0"); });
    EXPECT_EQ(missing.rfind("cannot load libsysvane-no-such-library.so.0: ", 0), 0u) << missing;
    EXPECT_NE(missing.find("No such file"), std::string::npos) << missing;
    EXPECT_EQ(thrown([] { librarySymbol(openLibrary("libc.so.6"), "libc.so.6", "sysvane_no_such_function"); }),
              "libc.so.6 has no sysvane_no_such_function");
}

TEST(LibraryTable, VariableArgumentsArriveAsWritten) {
    constexpr LibraryCall<&cLibrary, &CLibrary::snprintf, Snprintf> call{};
    char text[64];
    int n = call(text, sizeof text, "%d %s %.2f %lld %p", 42, "x", 2.5, 1LL << 40, static_cast<void*>(nullptr));
    EXPECT_EQ(std::string(text, n), "42 x 2.50 1099511627776 (nil)");
}

}  // namespace
}  // namespace sysvane::platform

// The drawing stack is opened at the first drawing: a missing or wrong library is an error that
// names it and says why, never a crash at the first call through the table.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ui/drawing_library.hpp"

namespace ui {
namespace {

std::string failureOf(const char* soname) {
    try {
        loadDrawingLibrary(soname);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

TEST(DrawingLibrary, AMissingOrIncompleteLibraryIsNamedWithTheReason) {
    struct Row {
        const char* soname;
        const char* said;  // the start of the message
        const char* why;   // somewhere after it
    };
    for (const Row& row : {
             Row{"libsysvane-no-such-drawing.so.0",
                 "cannot load the drawing library libsysvane-no-such-drawing.so.0: ", "No such file"},
             // A library that opens but is not the drawing stack.
             Row{"libz.so.1", "the drawing library libz.so.1 has no ", "cairo_"},
         }) {
        std::string message = failureOf(row.soname);
        EXPECT_EQ(message.rfind(row.said, 0), 0u) << message;
        EXPECT_NE(message.find(row.why), std::string::npos) << message;
    }
}

TEST(DrawingLibrary, TheInstalledStackFillsEveryCall) {
    DrawingLibrary table = loadDrawingLibrary("libpangocairo-1.0.so.0");
#define UI_DRAWING_FILLED(name) EXPECT_NE(table.name, nullptr) << #name;
    UI_DRAWING_FUNCTIONS(UI_DRAWING_FILLED)
#undef UI_DRAWING_FILLED
    EXPECT_EQ(&drawingLibrary(), &drawingLibrary());
}

}  // namespace
}  // namespace ui

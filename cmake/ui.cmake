# The view toolkit draws with Cairo and lays text out with Pango, both opened at the first
# drawing (ui/drawing_library.*): it compiles against their headers and does not link them.
# It compresses and checksums PNG data with libdeflate.
pkg_check_modules(UI_DRAW REQUIRED pangocairo cairo)
pkg_check_modules(UI_DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
target_include_directories(sysvane_ui SYSTEM PUBLIC ${UI_DRAW_INCLUDE_DIRS})
target_compile_options(sysvane_ui PUBLIC ${UI_DRAW_CFLAGS_OTHER})
target_link_libraries(sysvane_ui PRIVATE PkgConfig::UI_DEFLATE)
target_link_libraries(sysvane_ui PRIVATE ${CMAKE_DL_LIBS})
# For the tests and benchmarks that make Cairo surfaces of their own.
pkg_check_modules(UI_CAIRO REQUIRED IMPORTED_TARGET cairo)

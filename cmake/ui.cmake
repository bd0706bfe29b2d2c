# The view toolkit draws with Cairo, lays text out with Pango and writes PNG with libpng.
pkg_check_modules(UI_DRAW REQUIRED IMPORTED_TARGET pangocairo cairo fontconfig libpng)
target_link_libraries(sysvane_ui PRIVATE PkgConfig::UI_DRAW)

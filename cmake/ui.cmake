# The view toolkit draws with Cairo, lays text out with Pango and checksums
# PNG data with libdeflate.
pkg_check_modules(UI_DRAW REQUIRED IMPORTED_TARGET pangocairo cairo fontconfig libdeflate)
target_link_libraries(sysvane_ui PRIVATE PkgConfig::UI_DRAW)

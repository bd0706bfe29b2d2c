# The view toolkit draws with Cairo and lays text out with Pango.
pkg_check_modules(UI_DRAW REQUIRED IMPORTED_TARGET pangocairo cairo fontconfig)
target_link_libraries(sysvane_ui PRIVATE PkgConfig::UI_DRAW)

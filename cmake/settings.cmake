# Settings: the SQLite preference stores and the keyed-archive codec (libplist).
pkg_check_modules(SETTINGS_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(SETTINGS_PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
target_link_libraries(sysvane_core PUBLIC PkgConfig::SETTINGS_SQLITE)
target_link_libraries(sysvane_core PUBLIC PkgConfig::SETTINGS_PLIST)

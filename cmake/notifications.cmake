# Notifications: the desktop's notification server is reached over the session bus with sd-bus.
pkg_check_modules(NOTIFY_SDBUS REQUIRED IMPORTED_TARGET libsystemd)
target_link_libraries(sysvane_core PUBLIC PkgConfig::NOTIFY_SDBUS)

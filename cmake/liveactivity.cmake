# Live activity: fresh activity ids come from libuuid.
pkg_check_modules(LIVEACTIVITY_UUID REQUIRED IMPORTED_TARGET uuid)
target_link_libraries(sysvane_core PUBLIC PkgConfig::LIVEACTIVITY_UUID)

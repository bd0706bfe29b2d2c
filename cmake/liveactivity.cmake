# Live activity: fresh activity ids come from libuuid.
pkg_check_modules(LIVEACTIVITY_UUID REQUIRED IMPORTED_TARGET uuid)
sysvane_link_dependency(sysvane_core PUBLIC PkgConfig::LIVEACTIVITY_UUID libuuid.a)

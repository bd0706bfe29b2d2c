# Notifications: the desktop's notification server is reached over the session bus with sd-bus.
# libsystemd is loaded at the first notification (src/platform/freedesktop/sdbus_library.*),
# so only its headers are needed here; the tests that run a bus of their own link it.
pkg_check_modules(NOTIFY_SDBUS REQUIRED IMPORTED_TARGET libsystemd)
target_include_directories(sysvane_core SYSTEM PUBLIC ${NOTIFY_SDBUS_INCLUDE_DIRS})
target_compile_options(sysvane_core PUBLIC ${NOTIFY_SDBUS_CFLAGS_OTHER})
target_link_libraries(sysvane_core PUBLIC ${CMAKE_DL_LIBS})

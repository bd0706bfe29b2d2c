# The widget host: its tests link the host's objects (scheduler, API, commands),
# and talk to it with cpp-httplib's client, a second HTTP implementation beside the host's own.
function(sysvane_host_tests)
  if(TARGET test_host)
    target_link_libraries(test_host PRIVATE sysvane_host PkgConfig::HTTPLIB)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL sysvane_host_tests)

# Installation: the binary (its debug information split off), its resources, a
# systemd user unit, the launcher of the applications menu with its icon, and
# the handler of sysvane:// links. XDG data paths, so a --prefix ~/.local
# install lands where the user's systemd and desktop look.
include(GNUInstallDirs)
set(SYSVANE_INSTALLED_BINARY ${CMAKE_INSTALL_FULL_BINDIR}/sysvane)
configure_file(${CMAKE_SOURCE_DIR}/host/desktop/sysvane.service.in ${CMAKE_BINARY_DIR}/desktop/sysvane.service @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/host/desktop/sysvane.desktop.in ${CMAKE_BINARY_DIR}/desktop/sysvane.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/host/desktop/sysvane-open.desktop.in ${CMAKE_BINARY_DIR}/desktop/sysvane-open.desktop @ONLY)
install(TARGETS sysvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "
  set(SPLIT_PROGRAM \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/sysvane\")
  set(SPLIT_OBJCOPY \"${CMAKE_OBJCOPY}\")
  set(SPLIT_READELF \"${CMAKE_READELF}\")
  include(\"${CMAKE_SOURCE_DIR}/host/desktop/split_debug.cmake\")")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION ${CMAKE_INSTALL_DATADIR}/sysvane/resources)
# The dashboard's files, where the host looks for them: web/ in its resources.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/web/ DESTINATION ${CMAKE_INSTALL_DATADIR}/sysvane/resources/web)
install(FILES ${CMAKE_BINARY_DIR}/desktop/sysvane.service DESTINATION ${CMAKE_INSTALL_DATADIR}/systemd/user)
install(FILES ${CMAKE_BINARY_DIR}/desktop/sysvane.desktop ${CMAKE_BINARY_DIR}/desktop/sysvane-open.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/web/icon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME sysvane.svg)

# The installation above, exercised into a scratch DESTDIR.
function(sysvane_install_test)
  if(SYSVANE_TESTS)
    add_test(NAME host_install
      COMMAND ${CMAKE_SOURCE_DIR}/tests/scripts/install_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_INSTALL_PREFIX})
    # The installed binary runs outside the test binaries, which hand it the leak
    # suppressions otherwise (fontconfig keeps its configuration by design).
    set_tests_properties(host_install PROPERTIES TIMEOUT 240
      ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL sysvane_install_test)

# Configuration document: libcurl for the download, the build's distribution
# channel, and the loopback HTTPS server the tests start.
# libcurl is loaded at its first use (src/platform/curl_library.*),
# so only its headers are needed here, and the dynamic loader's functions.
pkg_check_modules(CURL REQUIRED libcurl)
target_include_directories(sysvane_core SYSTEM PUBLIC ${CURL_INCLUDE_DIRS})
target_compile_options(sysvane_core PUBLIC ${CURL_CFLAGS_OTHER})
target_link_libraries(sysvane_core PUBLIC ${CMAKE_DL_LIBS})

# Which configuration document the build fetches: appStore fetches the master
# document, debug and testFlight the develop one. Empty: release builds are
# appStore, every other build debug.
set(SYSVANE_CHANNEL "" CACHE STRING "Distribution channel: debug, testFlight or appStore (empty: by build type)")
set_property(CACHE SYSVANE_CHANNEL PROPERTY STRINGS "" debug testFlight appStore)
if(SYSVANE_CHANNEL STREQUAL "")
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    set(SYSVANE_CHANNEL_RESOLVED appStore)
  else()
    set(SYSVANE_CHANNEL_RESOLVED debug)
  endif()
elseif(SYSVANE_CHANNEL MATCHES "^(debug|testFlight|appStore)$")
  set(SYSVANE_CHANNEL_RESOLVED ${SYSVANE_CHANNEL})
else()
  message(FATAL_ERROR "SYSVANE_CHANNEL must be debug, testFlight or appStore, not '${SYSVANE_CHANNEL}'")
endif()
message(STATUS "Distribution channel: ${SYSVANE_CHANNEL_RESOLVED}")
target_compile_definitions(sysvane_core PRIVATE SYSVANE_CHANNEL="${SYSVANE_CHANNEL_RESOLVED}")

# The test binary exists only once tests/ is processed, after this file; the
# imported targets are global so that it can see them from there.
if(SYSVANE_TESTS)
  find_package(OpenSSL REQUIRED GLOBAL)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
function(sysvane_config_tests)
  if(TARGET test_config)
    target_link_libraries(test_config PRIVATE PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL sysvane_config_tests)

# The widget host: its tests link the host's objects (scheduler, API, commands).
function(sysvane_host_tests)
  if(TARGET test_host)
    target_link_libraries(test_host PRIVATE sysvane_host)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL sysvane_host_tests)

# Memory clean, intents and controls: Asio (header-only, C++20 coroutines) on the main thread.
target_compile_definitions(sysvane_core PUBLIC ASIO_NO_DEPRECATED)
target_link_libraries(sysvane_core PUBLIC Threads::Threads)

# The measured clean cycle (bench/clean_cycle.sh runs it); a plain program, not a Google Benchmark.
if(SYSVANE_BENCH)
  add_executable(clean_cycle_probe ${CMAKE_SOURCE_DIR}/bench/tools/clean_cycle_probe.cpp)
  target_link_libraries(clean_cycle_probe PRIVATE sysvane_core)
endif()

# Benchmarks of the mirror gate (release preset). bench/run.sh runs them with the tree timings.
sdk_benchmark(zel_sync_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/zel_sync_bench.cpp
  DEPS sdk_zel_sync)
if(SDK_BENCH)
  add_executable(read_floor ${CMAKE_CURRENT_LIST_DIR}/read_floor.c)
  find_package(Threads REQUIRED)
  target_link_libraries(read_floor PRIVATE Threads::Threads)
  sdk_warnings(read_floor)
endif()

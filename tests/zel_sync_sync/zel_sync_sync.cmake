# Black-box tests of `zel_sync sync`: the whole cycle as a user runs it, failures, and a sync
# killed at random moments, and trees changed while it runs.
sdk_test(zel_sync_sync_program_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/zel_sync_sync_program_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/zel_sync_sync_kill_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/zel_sync_hostile_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/zel_sync_threads_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/zel_sync_refusal_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/zel_sync_hostile_input_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/zel_sync_links_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/zel_sync_json_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/zel_sync_progress_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/zel_sync_race_test.cpp
  HEADERS gate_trees.hpp
  LABELS blackbox
  DEFINITIONS ZEL_SYNC_PROGRAM="$<TARGET_FILE:zel_sync_program>"
              REALDATA_DIR="${PROJECT_SOURCE_DIR}/../shared/realdata"
              EXAMPLE_WORKSPACE="${PROJECT_SOURCE_DIR}/examples/workspace"
  NEEDS zel_sync_program
  GATE_THREADS 1 4)

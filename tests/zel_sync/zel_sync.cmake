# Black-box tests of the zel_sync program: run as a user would, in temporary workspaces.
sdk_test(zel_sync_program_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/zel_sync_program_test.cpp
  DEPS support
  LABELS blackbox
  DEFINITIONS ZEL_SYNC_PROGRAM="$<TARGET_FILE:zel_sync_program>"
  NEEDS zel_sync_program
  GATE_THREADS 1 4)

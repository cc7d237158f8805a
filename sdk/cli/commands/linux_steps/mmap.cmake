#The `cvr linux mmap` step(library module of the cvr linux command group).
sdk_library(sdk_mmap EXPORT_NAME mmap SOURCES ${CMAKE_CURRENT_LIST_DIR} /
            mmap.cpp HEADERS mmap.hpp DEPS kit_components kit_console kit_memory_map support)

    sdk_test(sdk_mmap_test SOURCES ${CMAKE_CURRENT_LIST_DIR} / mmap_test.cpp DEPS sdk_mmap)

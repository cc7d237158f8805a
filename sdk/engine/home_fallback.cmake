# The home-directory lookup that degrades instead of failing.
sdk_library(sdk_home_fallback EXPORT_NAME home_fallback
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/home_fallback.cpp
  HEADERS home_fallback.hpp
  DEPS support)

if(SDK_TESTS)
  # Runs the lookup in a child process under a user id without an account.
  add_executable(home_fallback_probe ${CMAKE_CURRENT_LIST_DIR}/home_fallback_probe.cpp)
  target_link_libraries(home_fallback_probe PRIVATE sdk_home_fallback)
  sdk_warnings(home_fallback_probe)

  sdk_test(sdk_home_fallback_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/home_fallback_test.cpp
    DEPS sdk_home_fallback
    DEFINITIONS HOME_FALLBACK_PROBE="$<TARGET_FILE:home_fallback_probe>"
    NEEDS home_fallback_probe)
endif()

# Tray icon, global hotkeys and template shortcuts: handlers, set-up and the five hotkey
# commands. The tests run them against the in-memory application and a recording grabber.
set(VQ_HOTKEYS_DIR "${CMAKE_CURRENT_LIST_DIR}")

add_library(vq_hotkeys STATIC ${VQ_HOTKEYS_DIR}/src/hotkeys/hotkeys.cpp)
target_include_directories(vq_hotkeys PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(vq_hotkeys PUBLIC vq_framework vq_rctrl_hook)
list(APPEND VQ_SHELL_FEATURE_LIBS vq_hotkeys)

if(VQ_BUILD_TESTS)
  add_executable(vq_hotkeys_tests ${VQ_HOTKEYS_DIR}/tests/hotkeys_test.cpp)
  target_link_libraries(vq_hotkeys_tests PRIVATE vq_shell_core GTest::gtest_main GTest::gmock)
  gtest_discover_tests(vq_hotkeys_tests)
endif()

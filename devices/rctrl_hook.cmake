# Right Ctrl push-to-talk: the hook's start, stop and key edges over the framework's raw key
# source (XInput2 on X11). The tests drive it with a scripted source, no display needed.
find_package(Threads REQUIRED)

set(VQ_RCTRL_DIR "${CMAKE_CURRENT_LIST_DIR}")

add_library(vq_rctrl_hook STATIC ${VQ_RCTRL_DIR}/src/rctrl_hook/rctrl_hook.cpp)
target_include_directories(vq_rctrl_hook PUBLIC "${VQ_RCTRL_DIR}/src")
target_link_libraries(vq_rctrl_hook PUBLIC vq_framework Threads::Threads)
list(APPEND VQ_DEVICE_LIBS vq_rctrl_hook)

if(VQ_BUILD_TESTS)
  add_executable(vq_rctrl_hook_tests ${VQ_RCTRL_DIR}/tests/rctrl_hook_test.cpp)
  target_link_libraries(vq_rctrl_hook_tests PRIVATE vq_rctrl_hook GTest::gtest_main GTest::gmock)
endif()

# Another X client grabbing the keyboard, for the end-to-end push-to-talk test; beside the binary.
if(VQ_BUILD_TESTS)
  add_executable(vq_grab_keyboard ${VQ_RCTRL_DIR}/tests/grab_keyboard.cpp)
  target_link_libraries(vq_grab_keyboard PRIVATE PkgConfig::XLIBS)
  set_target_properties(vq_grab_keyboard PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
endif()

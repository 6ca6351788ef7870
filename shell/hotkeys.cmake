# Tray icon, global hotkeys and template shortcuts: handlers, set-up and the five hotkey
# commands. The tests run them against the in-memory application and a recording grabber.
set(VQ_HOTKEYS_DIR "${CMAKE_CURRENT_LIST_DIR}")

# The tray image: the product's logo, beside the binary (icons/icon.png, as in an installed copy)
# and built into the binary as the last resort. The source is regenerated when the file changes.
set(VQ_TRAY_ICON "${VQ_HOTKEYS_DIR}/icons/icon.png")
configure_file("${VQ_TRAY_ICON}" "${CMAKE_BINARY_DIR}/icons/icon.png" COPYONLY)
include("${PROJECT_SOURCE_DIR}/cmake/tray-icon.cmake")
vq_embed_tray_icon("${VQ_TRAY_ICON}" "${VQ_GENERATED_DIR}/tray_icon_png.cpp")
install(FILES "${VQ_TRAY_ICON}" DESTINATION share/velquist/icons)

add_library(vq_hotkeys STATIC ${VQ_HOTKEYS_DIR}/src/hotkeys/hotkeys.cpp "${VQ_GENERATED_DIR}/tray_icon_png.cpp")
target_include_directories(vq_hotkeys PUBLIC "${VQ_HOTKEYS_DIR}/src")
target_link_libraries(vq_hotkeys PUBLIC vq_framework vq_rctrl_hook)
list(APPEND VQ_SHELL_FEATURE_LIBS vq_hotkeys)

if(VQ_BUILD_TESTS)
  add_executable(vq_hotkeys_tests ${VQ_HOTKEYS_DIR}/tests/hotkeys_test.cpp)
  target_link_libraries(vq_hotkeys_tests PRIVATE vq_shell_core GTest::gtest_main GTest::gmock)
endif()

# SpeechMike: the HID driver over hidapi (hidraw), its reader thread and the pure report logic.
if(NOT TARGET PkgConfig::HIDAPI)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(HIDAPI REQUIRED IMPORTED_TARGET hidapi-hidraw)
endif()
find_package(Threads REQUIRED)

set(VQ_SPEECHMIKE_DIR "${CMAKE_CURRENT_LIST_DIR}")

add_library(vq_speechmike STATIC
  ${VQ_SPEECHMIKE_DIR}/src/speechmike/reports.cpp
  ${VQ_SPEECHMIKE_DIR}/src/speechmike/driver.cpp
  ${VQ_SPEECHMIKE_DIR}/src/speechmike/hid_hidapi.cpp
)
target_include_directories(vq_speechmike PUBLIC "${VQ_SPEECHMIKE_DIR}/src")
target_link_libraries(vq_speechmike PUBLIC vq_framework_core nlohmann_json::nlohmann_json PkgConfig::HIDAPI
                                           Threads::Threads)
list(APPEND VQ_DEVICE_LIBS vq_speechmike)

if(VQ_BUILD_TESTS)
  add_executable(vq_speechmike_tests
    ${VQ_SPEECHMIKE_DIR}/tests/speechmike_reports_test.cpp
    ${VQ_SPEECHMIKE_DIR}/tests/speechmike_driver_test.cpp
  )
  target_link_libraries(vq_speechmike_tests PRIVATE vq_speechmike GTest::gtest_main GTest::gmock)
endif()

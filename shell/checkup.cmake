# Checkup CSV reading and OCR debug files: the pure logic of the two commands, with the text
# decoders and the CSV reader they use. No GTK, so the tests run without a display.

set(VQ_CHECKUP_DIR "${CMAKE_CURRENT_LIST_DIR}")

add_library(vq_checkup STATIC
  ${VQ_CHECKUP_DIR}/src/checkup/checkup_csv.cpp
  ${VQ_CHECKUP_DIR}/src/ocr_debug/ocr_debug.cpp
  ${VQ_CHECKUP_DIR}/src/checkup/csv_reader.cpp
  ${VQ_CHECKUP_DIR}/src/checkup/csv_pieces.cpp
  ${VQ_CHECKUP_DIR}/src/checkup/decode.cpp
)
target_include_directories(vq_checkup PUBLIC "${VQ_CHECKUP_DIR}/src")
# The framework's pure core gives the Base64 of the OCR debug images.
find_package(Threads REQUIRED)
target_link_libraries(vq_checkup PUBLIC nlohmann_json::nlohmann_json vq_framework_core PRIVATE Threads::Threads)

if(VQ_BUILD_TESTS)
  add_executable(vq_checkup_tests
    ${VQ_CHECKUP_DIR}/tests/checkup_csv_test.cpp
    ${VQ_CHECKUP_DIR}/tests/checkup_csv_paths_test.cpp
    ${VQ_CHECKUP_DIR}/tests/csv_pieces_test.cpp
    ${VQ_CHECKUP_DIR}/tests/csv_reader_test.cpp
    ${VQ_CHECKUP_DIR}/tests/ocr_debug_test.cpp
    ${VQ_CHECKUP_DIR}/tests/text_decode_test.cpp
  )
  target_link_libraries(vq_checkup_tests PRIVATE vq_checkup GTest::gtest_main GTest::gmock)
endif()

# Checkup CSV decode-and-parse throughput against the plain read of the same file.
# Needs vq_checkup (shell/checkup.cmake).
add_executable(bench_csv_decode ${CMAKE_CURRENT_LIST_DIR}/csv_decode/main.cpp)
target_link_libraries(bench_csv_decode PRIVATE vq_checkup)
# Measures the framework's own answer pipe (open_answer_pipe), a private part, as its tests do.
target_link_libraries(bench_csv_decode PRIVATE vq_framework_private)

# Fails when the embedded front end (the "total" line of embedded_sizes.tsv: brotli bytes, then
# plain bytes) is over BUDGET bytes.
#   cmake -DSIZES=<embedded_sizes.tsv> -DBUDGET=<bytes> -P front_end_budget.cmake
if(NOT EXISTS "${SIZES}")
  message(FATAL_ERROR "no size table at ${SIZES}: build the program first")
endif()
file(STRINGS "${SIZES}" lines REGEX "^total\t")
if(NOT lines MATCHES "^total\t([0-9]+)\t")
  message(FATAL_ERROR "no total line in ${SIZES}")
endif()
set(stored "${CMAKE_MATCH_1}")
if(stored GREATER BUDGET)
  message(FATAL_ERROR "the front end is ${stored} bytes compressed, over its budget of ${BUDGET}")
endif()
message(STATUS "the front end is ${stored} bytes compressed, budget ${BUDGET}")

# The unit-test programs: every executable target named *_tests, found by name, so that a new one
# needs no list here (nor a line of its own to hand it to ctest).
function(vq_collect_unit_tests dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  set(found "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE" AND t MATCHES "_tests$")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vq_collect_unit_tests("${sub}" more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The test programs' own sources are most of the build's compile time, in the optimiser and in
# parsing GoogleTest's headers again for every file: they compile with GoogleTest (and GoogleMock
# where linked) precompiled, once per program, and without optimisation (under the sanitizers
# too, which check -O0 code as well). The code under test keeps its build's flags in its
# libraries; the program the end-to-end tests drive is built as before.
function(vq_lighten_unit_tests targets)
  foreach(t IN LISTS targets)
    get_target_property(links ${t} LINK_LIBRARIES)
    set(headers <gtest/gtest.h>)
    if(links MATCHES "gmock")
      list(APPEND headers <gmock/gmock.h>)
    endif()
    target_precompile_headers(${t} PRIVATE ${headers})
    target_compile_options(${t} PRIVATE -O0)
  endforeach()
endfunction()

# Each program's tests are listed for ctest when ctest runs, not as a step of the build: a listing
# at build time started every program (under the sanitizers too) beside the rest of the build, and
# on a machine busy on every core an ASan program could not print its list within GoogleTest's
# default 5 s, which failed the build. The limit here is for a program that hangs.
# Under the sanitizers each program runs whole, as one test: a process per test case spent most
# of the layer starting instrumented programs and checking them for leaks at exit (334 against 71
# CPU-seconds for the same cases); the test build keeps a process per case.
function(vq_list_unit_tests targets)
  foreach(t IN LISTS targets)
    if(VQ_SANITIZE)
      add_test(NAME ${t} COMMAND ${t} --gtest_color=no)
    else()
      gtest_discover_tests(${t} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
    endif()
  endforeach()
endfunction()

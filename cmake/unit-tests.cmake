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

# The test programs' own sources compile without optimisation (under the sanitizers too, which
# check -O0 code as well): the optimiser was most of their compile time. The code under test keeps
# its build's flags in its libraries; the program the end-to-end tests drive is built as before.
# GoogleTest's headers are not precompiled: with a target's files compiled a few to a unit they
# are parsed once a unit anyway, and making and loading the precompiled header cost more (the
# test build 415 CPU-seconds with it, 320 without).
function(vq_lighten_unit_tests targets)
  foreach(t IN LISTS targets)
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

# Compile settings shared by every target of the project.
function(regbench_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow)
  if(REGBENCH_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(REGBENCH_SANITIZE OR REGBENCH_TSAN)
    # The instrumentation makes GCC's flow analysis report uninitialised values
    # inside the standard library (<regex>, <functional>) that are not there.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

# The registration core's arithmetic is IEEE either way: -march=native only widens the
# vector instructions that its pixel passes compile to (contraction stays off).
function(regbench_set_native target)
  if(REGBENCH_NATIVE)
    target_compile_options(${target} PRIVATE -march=native)
  endif()
endfunction()

# One line per test program: regbench_add_test(NAME SOURCES... LIBS...)
function(regbench_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  regbench_set_warnings(${name})
  # Exact float comparisons in the tests need the same IEEE evaluation as the code.
  target_compile_options(${name} PRIVATE -ffp-contract=off)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  # Labelled with the program's name, so that a run can pick one program's tests (ctest -L).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${name})
endfunction()

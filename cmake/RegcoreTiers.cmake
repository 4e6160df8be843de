# The registration core's vector kernels, one tier of instruction set each, chosen at run
# time (core/src/CpuTier.cpp). Each kernel's source is compiled for its tier alone; every
# other source is portable, and so is the code that the linker keeps: the kernels' sources
# include no header with inline code of the portable ones (tools/check-tier-objects).
if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  message(FATAL_ERROR "regcore's vector kernels are written for x86-64; this is ${CMAKE_SYSTEM_PROCESSOR}")
endif()
set(REGCORE_AVX2_OPTIONS -mavx2 -mfma)
set(REGCORE_AVX512_OPTIONS -mavx512f -mavx512bw -mavx512dq -mavx512vl -mavx512vbmi -mfma)

# Adds the choice of the tier and the kernels to target, a library defined in core/.
function(regcore_add_tier_sources target)
  set(avx2_sources src/GradientsAvx2.cpp src/HessianLanesAvx2.cpp src/InsideMarksAvx2.cpp src/MomentLanesAvx2.cpp
      src/PrecomputeRigidAvx2.cpp src/StepPassesAvx2.cpp
      src/ValueChecksAvx2.cpp src/WarpPassesAvx2.cpp)
  set(avx512_sources src/MatrixPassesAvx512.cpp src/StepPassesAvx512.cpp src/WarpKernelAvx512.cpp)
  target_sources(${target} PRIVATE src/CpuTier.cpp ${avx2_sources} ${avx512_sources})
  set_source_files_properties(${avx2_sources} PROPERTIES COMPILE_OPTIONS "${REGCORE_AVX2_OPTIONS}")
  set_source_files_properties(${avx512_sources} PROPERTIES COMPILE_OPTIONS "${REGCORE_AVX512_OPTIONS}")
endfunction()

# Tests that no vector instruction reaches target's portable objects and that the
# kernels' objects define nothing the linker could take for a portable copy. Not in a
# build for this machine (all of it may use its instructions) nor an instrumented one
# (whose objects start with the sanitizers' constructors).
function(regcore_add_tier_check target)
  if(REGBENCH_NATIVE OR REGBENCH_SANITIZE)
    return()
  endif()
  add_test(NAME RegcoreTierObjects
           COMMAND ${PROJECT_SOURCE_DIR}/tools/check-tier-objects "$<TARGET_OBJECTS:${target}>"
           COMMAND_EXPAND_LISTS)
  set_tests_properties(RegcoreTierObjects PROPERTIES LABELS regcore_objects)
endfunction()

# regcore.pc for pkg-config, installed beside the CMake package. OpenCV's Debian module
# packages ship no .pc file of their own, so the file names OpenCV's headers and
# libraries as the build found them. A static regcore lists every OpenCV library it
# needs in Libs; a shared one only the core module its headers use, the rest private.
function(regcore_opencv_parts comp lib_var include_var)
  if(TARGET opencv_${comp})
    set(${lib_var} "$<TARGET_LINKER_FILE:opencv_${comp}>" PARENT_SCOPE)
    set(${include_var} "$<TARGET_PROPERTY:opencv_${comp},INTERFACE_INCLUDE_DIRECTORIES>" PARENT_SCOPE)
  else()
    set(${lib_var} "${OpenCV_${comp}_LIBRARY}" PARENT_SCOPE)
    set(${include_var} "${OpenCV_INCLUDE_DIR}" PARENT_SCOPE)
  endif()
endfunction()

set(REGCORE_PC_PRIVATE_LIBS "")
foreach(comp calib3d features2d imgproc)
  regcore_opencv_parts(${comp} comp_lib comp_include)
  string(APPEND REGCORE_PC_PRIVATE_LIBS " ${comp_lib}")
endforeach()
regcore_opencv_parts(core REGCORE_PC_CORE_LIB REGCORE_PC_OPENCV_INCLUDE)
set(REGCORE_PC_CFLAGS "-I\${includedir} -I$<JOIN:${REGCORE_PC_OPENCV_INCLUDE}, -I>")
if(REGCORE_TYPE STREQUAL "STATIC_LIBRARY")
  string(APPEND REGCORE_PC_CFLAGS " -DREGCORE_STATIC_DEFINE")
  set(REGCORE_PC_LIBS "-L\${libdir} -lregcore${REGCORE_PC_PRIVATE_LIBS} ${REGCORE_PC_CORE_LIB}")
  set(REGCORE_PC_LIBS_PRIVATE "")
else()
  set(REGCORE_PC_LIBS "-L\${libdir} -lregcore ${REGCORE_PC_CORE_LIB}")
  set(REGCORE_PC_LIBS_PRIVATE "${REGCORE_PC_PRIVATE_LIBS}")
endif()
# The prefix from the file's own place, so that an install with --prefix anywhere works.
file(RELATIVE_PATH REGCORE_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(${CMAKE_CURRENT_LIST_DIR}/regcore.pc.in ${CMAKE_CURRENT_BINARY_DIR}/regcore.pc.configured @ONLY)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/regcore.pc INPUT ${CMAKE_CURRENT_BINARY_DIR}/regcore.pc.configured)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/regcore.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

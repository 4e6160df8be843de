# Imported targets OpenCV::<component> for the OpenCV 4 modules this project uses.
# Debian ships the CMake package only with the all-modules libopencv-dev, so the
# per-module -dev packages are located directly instead.
find_path(OpenCV_INCLUDE_DIR opencv2/core/core_c.h PATH_SUFFIXES opencv4 REQUIRED)

function(regbench_find_opencv_component comp)
  if(TARGET OpenCV::${comp})
    return()
  endif()
  find_library(OpenCV_${comp}_LIBRARY opencv_${comp} REQUIRED)
  add_library(OpenCV::${comp} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(OpenCV::${comp} PROPERTIES
    IMPORTED_LOCATION "${OpenCV_${comp}_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${OpenCV_INCLUDE_DIR}")
endfunction()

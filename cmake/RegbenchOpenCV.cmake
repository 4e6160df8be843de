# Imported targets OpenCV::<component> for the OpenCV 4 modules this project uses.
# OpenCV's own CMake package is used where it is installed; Debian ships it only with
# the all-modules libopencv-dev, so the per-module -dev packages are located directly
# otherwise. The installed regcore package finds OpenCV again through this file.
find_package(OpenCV QUIET)

function(regbench_find_opencv_component comp)
  if(TARGET OpenCV::${comp})
    return()
  endif()
  if(OpenCV_FOUND AND TARGET opencv_${comp})
    add_library(OpenCV::${comp} INTERFACE IMPORTED GLOBAL)
    set_target_properties(OpenCV::${comp} PROPERTIES INTERFACE_LINK_LIBRARIES opencv_${comp})
    return()
  endif()
  find_path(OpenCV_INCLUDE_DIR opencv2/core/core_c.h PATH_SUFFIXES opencv4 REQUIRED)
  find_library(OpenCV_${comp}_LIBRARY opencv_${comp} REQUIRED)
  add_library(OpenCV::${comp} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(OpenCV::${comp} PROPERTIES
    IMPORTED_LOCATION "${OpenCV_${comp}_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${OpenCV_INCLUDE_DIR}")
endfunction()

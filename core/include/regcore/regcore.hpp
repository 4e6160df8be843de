#pragma once

// The library's face in OpenCV's conventions: images as cv::InputArray, results as
// values, the warp as a cv::Matx33d. One call registers two images
// (regcore::registerImages); a regcore::Registrar registers many images against one
// reference and precomputes the reference once.
//
// Errors: arguments that no registration takes (an empty image, an unsupported type or
// channel count, weights of another size than the fixed image, settings out of range, an
// unknown motion name) throw std::invalid_argument with a one-line message; a
// registration that runs and fails is a result (success false, end and failure say
// why). Only a lack of memory while the images are converted throws otherwise
// (std::bad_alloc or cv::Exception).
//
// Threads: an object (Registrar) is used by one thread at a time; any number of objects,
// and of registerImages calls, run at once on other threads. The library keeps no
// process-wide mutable state.

#include "regcore/image.hpp"
#include "regcore/registrar.hpp"
#include "regcore/registration.hpp"

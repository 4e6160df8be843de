// The Python module regcore: register() and Registrar over numpy arrays, on the
// regcore namespace's face. The GIL is released while a registration runs.
#include <memory>
#include <mutex>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "ArrayConversion.h"
#include "regcore/regcore.hpp"

namespace py = pybind11;

namespace
{
// Binds the registration library to Python. Each call gathers its keyword arguments in this
// struct, turns them into library options and wraps the numpy arguments as matrices, all with the
// GIL held; only then does it release the GIL and compute. The one-shot function keeps nothing
// between calls, while a Registrar object holds its options and reference and guards them with a
// mutex. The struct is filled by position, so its field order must match the braced lists below:
// swapping two floats such as minQuality and minOverlap would still compile.
struct CPythonOptions
{
    std::string motion;
    int levels;
    bool featureStart;
    bool photometric;
    float minQuality;
    float minOverlap;
    float eps;
    int innerSteps;
    int maxIterations;
    int threads;
};

// Copies the Python-side values into the library's options; a field not assigned here keeps the
// library's own default.
regcore::RegistrationOptions FaceOptions(const CPythonOptions& given)
{
    regcore::RegistrationOptions options;
    options.motion = regcore::parseMotion(given.motion);
    options.pyramidLevels = given.levels;
    options.featureStart = given.featureStart;
    options.photometric = given.photometric;
    options.minQuality = given.minQuality;
    options.minOverlap = given.minOverlap;
    options.eps = given.eps;
    // The single Python argument eps sets both tolerances, so eps=0.001 gives 0.001 for eps and
    // innerEps alike.
    options.innerEps = given.eps;
    options.maxInnerIters = given.innerSteps;
    options.maxOuterIters = given.maxIterations;
    options.threads = given.threads;
    return options;
}

// Gives an empty matrix for None. Otherwise the returned matrix only points at pixels that holder
// keeps alive, so the caller must keep holder until the computation has ended.
cv::Mat OptionalWeights(const py::object& weights, CArrayImage& holder)
{
    if (weights.is_none())
        return cv::Mat();
    holder = WeightsFromArray(weights);
    return holder.mat;
}

// Builds a fresh array on each call, so a caller who edits the array leaves the stored warp
// unchanged.
py::array_t<double> WarpArray(const cv::Matx33d& warp)
{
    py::array_t<double> array({3, 3});
    // Checks the number of dimensions once and then skips bounds checks on each element; the fixed
    // 3 x 3 loops stay in range.
    auto elements = array.mutable_unchecked<2>();
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            elements(r, c) = warp(r, c);
    return array;
}

// One registrar per object; the lock keeps two Python threads from using it at once
// once the GIL is released.
struct CPythonRegistrar
{
    explicit CPythonRegistrar(const regcore::RegistrationOptions& options) : registrar(options) {}

    regcore::Registrar registrar;
    std::mutex mutex;
};

// Read while the module is being initialised, when pybind11 converts the default arguments to
// Python objects. Taking most defaults from here keeps them equal to the library's.
const regcore::RegistrationOptions kDefaults;
}

// The keyword arguments that register() and Registrar() share, after their own.
#define REGCORE_OPTION_ARGS                                                                                      \
    py::kw_only(), py::arg("motion") = "rigid", py::arg("levels") = kDefaults.pyramidLevels,                     \
        py::arg("feature_start") = false, py::arg("photometric") = false,                                        \
        py::arg("min_quality") = kDefaults.minQuality, py::arg("min_overlap") = kDefaults.minOverlap,            \
        py::arg("eps") = kDefaults.eps, py::arg("inner_steps") = kDefaults.maxInnerIters,                        \
        py::arg("max_iterations") = kDefaults.maxOuterIters, py::arg("threads") = kDefaults.threads

// The name regcore here must equal the name Python imports, since it forms the extension's init
// function.
PYBIND11_MODULE(regcore, module)
{
    module.doc() = "Image registration by inverse-compositional Gauss-Newton alignment.";

    // Bound before the functions that return it, so that their generated signatures can show the
    // Python type name. No constructor is bound, so Python code gets a Result only from a
    // registration.
    py::class_<regcore::RegistrationResult>(module, "Result", "The outcome of one registration.")
        .def_readonly("success", &regcore::RegistrationResult::success, "The warp is an estimate.")
        .def_property_readonly("end", [](const regcore::RegistrationResult& r) { return r.endText; },
                               "Why it ended, such as 'accuracy reached' or 'singular Hessian'.")
        .def_readonly("failure", &regcore::RegistrationResult::failure, "What failed; empty on success.")
        .def_property_readonly("warp", [](const regcore::RegistrationResult& r) { return WarpArray(r.warp); },
                               "3 x 3 float64: maps fixed positions (x, y, 1) to moving positions, homogeneous.")
        .def_readonly("quality", &regcore::RegistrationResult::quality)
        .def_readonly("overlap", &regcore::RegistrationResult::overlap)
        .def_readonly("gain", &regcore::RegistrationResult::gain)
        .def_readonly("bias", &regcore::RegistrationResult::bias)
        .def_readonly("iterations", &regcore::RegistrationResult::iterations)
        .def_readonly("steps", &regcore::RegistrationResult::steps)
        .def_readonly("pyramid_levels", &regcore::RegistrationResult::pyramidLevels)
        .def_readonly("feature_start_used", &regcore::RegistrationResult::featureStartUsed)
        .def_readonly("time_s", &regcore::RegistrationResult::seconds, "Wall-clock seconds of the registration.")
        .def("__repr__", [](const regcore::RegistrationResult& r) {
            // Gives, for example, <regcore.Result accuracy reached, 12 iterations>.
            return "<regcore.Result " + r.endText + ", " + std::to_string(r.iterations) + " iterations>";
        });

    module.def(
        "register",
        [](const py::object& fixed, const py::object& moving, const py::object& weights, const std::string& motion,
           int levels, bool featureStart, bool photometric, float minQuality, float minOverlap, float eps,
           int innerSteps, int maxIterations, int threads) {
            const regcore::RegistrationOptions options =
                FaceOptions({motion, levels, featureStart, photometric, minQuality, minOverlap, eps, innerSteps,
                             maxIterations, threads});
            const CArrayImage fixedImage = ImageFromArray(fixed, "fixed");
            const CArrayImage movingImage = ImageFromArray(moving, "moving");
            // Declared outside the helper so that the weights array lives until the registration
            // has returned.
            CArrayImage weightsImage;
            const cv::Mat matWeights = OptionalWeights(weights, weightsImage);
            // Comes after all work on Python objects, which needs the GIL. Being declared last, it
            // is also destroyed first, so the GIL is held again when the arrays above drop their
            // references.
            const py::gil_scoped_release release;
            return regcore::registerImages(fixedImage.mat, movingImage.mat, options, matWeights);
        },
        py::arg("fixed"), py::arg("moving"), py::arg("weights") = py::none(), REGCORE_OPTION_ARGS,
        "Registers moving onto fixed (numpy arrays: uint8, uint16 or float32 in [0, 1]; H x W or H x W x 3 BGR; "
        "sizes of their own). weights: uint8 H x W of fixed's size, None weighs every pixel. Returns a Result.");

    py::class_<CPythonRegistrar>(module, "Registrar",
                                 "Registers many moving images against one reference, precomputed once.")
        .def(py::init([](const std::string& motion, int levels, bool featureStart, bool photometric,
                         float minQuality, float minOverlap, float eps, int innerSteps, int maxIterations,
                         int threads) {
                 // Made on the heap and handed over by pointer because the mutex member makes the
                 // type neither copyable nor movable.
                 return std::unique_ptr<CPythonRegistrar>(new CPythonRegistrar(FaceOptions(
                     {motion, levels, featureStart, photometric, minQuality, minOverlap, eps, innerSteps,
                      maxIterations, threads})));
             }),
             REGCORE_OPTION_ARGS)
        .def(
            "set_reference",
            [](CPythonRegistrar& self, const py::object& fixed, const py::object& weights) {
                // Conversion touches Python objects, so it is done under the GIL and before the
                // mutex is taken; a bad argument raises without touching the registrar.
                const CArrayImage fixedImage = ImageFromArray(fixed, "fixed");
                CArrayImage weightsImage;
                const cv::Mat matWeights = OptionalWeights(weights, weightsImage);
                const py::gil_scoped_release release;
                // Locked after the GIL is released, so a thread waiting here does not stop other
                // Python threads. Destruction runs in reverse: the mutex is unlocked first and the
                // GIL taken back afterwards. Keep this order, as a thread holding the mutex while
                // waiting for the GIL could deadlock with has_reference.
                const std::lock_guard<std::mutex> lock(self.mutex);
                self.registrar.setReference(fixedImage.mat, matWeights);
            },
            py::arg("fixed"), py::arg("weights") = py::none())
        .def(
            "register",
            [](CPythonRegistrar& self, const py::object& moving) {
                const CArrayImage movingImage = ImageFromArray(moving, "moving");
                const py::gil_scoped_release release;
                // Calls on one Registrar run one after another, while separate Registrar objects
                // have their own mutexes and can run in parallel.
                const std::lock_guard<std::mutex> lock(self.mutex);
                // The result is built while the mutex is held; pybind11 turns it into a Python
                // object after the lambda returns, with the GIL held again.
                return self.registrar.registerImage(movingImage.mat);
            },
            py::arg("moving"))
        .def_property_readonly("has_reference", [](CPythonRegistrar& self) {
            // Taken with the GIL still held, unlike in the two methods above. The wait can end
            // because those methods unlock the mutex before they ask for the GIL.
            const std::lock_guard<std::mutex> lock(self.mutex);
            return self.registrar.hasReference();
        });
}

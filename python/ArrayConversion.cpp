// numpy arrays as the images of the regcore namespace's face.
#include "ArrayConversion.h"

#include <climits>
#include <string>

namespace py = pybind11;

namespace
{
// Turns Python objects into cv::Mat headers over numpy pixels. Both public functions go through
// Convert, which checks in turn for an array, the dtype, the shape, at least one pixel and the int
// range, then pairs the array with a matrix that borrows its buffer. Weights take the same path
// with the wider dtypes and colour switched off.
const int kColourChannels = 3;

// Writes a shape the way Python prints a tuple: (4, 5), or (5,) with the trailing comma for one
// dimension.
std::string ShapeText(const py::array& array)
{
    std::string text = "(";
    for (py::ssize_t i = 0; i < array.ndim(); i++)
        text += (i > 0 ? ", " : "") + std::to_string(array.shape(i));
    return text + (array.ndim() == 1 ? ",)" : ")");
}

py::array AsArray(const py::handle& object, const char* szWhat)
{
    if (!py::isinstance<py::array>(object))
        throw py::type_error(std::string("regcore: ") + szWhat + " must be a numpy array, not " +
                             std::string(py::str(py::type::handle_of(object).attr("__name__"))));
    return py::reinterpret_borrow<py::array>(object);
}

int DepthOf(const py::array& array, const char* szWhat, bool bWeights)
{
    // Compares by object identity with numpy's built-in native dtype, so a byte-swapped uint16
    // matches none of these tests and raises TypeError.
    if (array.dtype().is(py::dtype::of<uint8_t>()))
        return CV_8U;
    if (!bWeights && array.dtype().is(py::dtype::of<uint16_t>()))
        return CV_16U;
    if (!bWeights && array.dtype().is(py::dtype::of<float>()))
        return CV_32F;
    throw py::type_error(std::string("regcore: ") + szWhat + (bWeights ? " must be uint8" :
                         " must be uint8, uint16 or float32") + ", not " + std::string(py::str(array.dtype())));
}

CArrayImage Convert(const py::handle& object, const char* szWhat, bool bWeights)
{
    const py::array given = AsArray(object, szWhat);
    const int nDepth = DepthOf(given, szWhat, bWeights);
    // ndim is tested before shape(2), which throws on an array of two dimensions.
    const bool bColour = !bWeights && given.ndim() == 3 && given.shape(2) == kColourChannels;
    if (given.ndim() != 2 && !bColour)
        throw py::value_error(std::string("regcore: ") + szWhat +
                              (bWeights ? " must be H x W" : " must be H x W or H x W x 3") + ", not of shape " +
                              ShapeText(given));
    if (given.shape(0) == 0 || given.shape(1) == 0)
        throw py::value_error(std::string("regcore: ") + szWhat + " has no pixels (shape " + ShapeText(given) +
                              ")");
    // cv::Mat counts rows and columns in int, so this must precede the casts below.
    if (given.shape(0) > INT_MAX || given.shape(1) > INT_MAX)
        throw py::value_error(std::string("regcore: ") + szWhat + " is too large (shape " + ShapeText(given) + ")");
    // Views with gaps, reversed or in Fortran order are copied into C order; the pixels
    // are only read, so a read-only array serves as it is.
    CArrayImage image;
    image.array = py::array::ensure(given, py::array::c_style);
    const int nType = CV_MAKETYPE(nDepth, bColour ? kColourChannels : 1);
    // The matrix gets no step and so assumes packed rows, which C order guarantees: 480 x 640 x 3
    // uint8 becomes CV_8UC3 with 1920 bytes per row.
    image.mat = cv::Mat((int)image.array.shape(0), (int)image.array.shape(1), nType, const_cast<void*>(image.array.data()));
    return image;
}
}

CArrayImage ImageFromArray(const py::handle& object, const char* szWhat)
{
    return Convert(object, szWhat, false);
}

CArrayImage WeightsFromArray(const py::handle& object)
{
    return Convert(object, "weights", true);
}

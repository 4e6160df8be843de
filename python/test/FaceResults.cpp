// Prints the C++ face's result for raw 8-bit images, for the Python tests to compare:
//   face_results FIXED MOVING WEIGHTS WIDTH HEIGHT MOTION LEVELS
// FIXED, MOVING and WEIGHTS hold WIDTH x HEIGHT bytes each, row by row (WEIGHTS "-" for
// none). Prints success, end, iterations, steps and the warp's nine elements, one per
// line, the numbers with every digit.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <regcore/regcore.hpp>

namespace
{
cv::Mat ReadRaw(const char* szPath, int nWidth, int nHeight)
{
    std::ifstream file(szPath, std::ios::binary);
    const std::vector<unsigned char> vecBytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (vecBytes.size() != (size_t)nWidth * nHeight)
        return cv::Mat();
    return cv::Mat(nHeight, nWidth, CV_8UC1, const_cast<unsigned char*>(vecBytes.data())).clone();
}
}

int main(int argc, char** argv)
{
    if (argc != 8)
    {
        std::fprintf(stderr, "usage: face_results FIXED MOVING WEIGHTS WIDTH HEIGHT MOTION LEVELS\n");
        return 2;
    }
    const int nWidth = std::stoi(argv[4]);
    const int nHeight = std::stoi(argv[5]);
    const cv::Mat matFixed = ReadRaw(argv[1], nWidth, nHeight);
    const cv::Mat matMoving = ReadRaw(argv[2], nWidth, nHeight);
    const cv::Mat matWeights = std::string(argv[3]) == "-" ? cv::Mat() : ReadRaw(argv[3], nWidth, nHeight);
    regcore::RegistrationOptions options;
    options.motion = regcore::parseMotion(argv[6]);
    options.pyramidLevels = std::stoi(argv[7]);
    const regcore::RegistrationResult result = regcore::registerImages(matFixed, matMoving, options, matWeights);
    std::printf("%d\n%s\n%d\n%d\n", result.success ? 1 : 0, result.endText.c_str(), result.iterations, result.steps);
    for (int k = 0; k < 9; k++)
        std::printf("%.17g\n", result.warp.val[k]);
    return 0;
}

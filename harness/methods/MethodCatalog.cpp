#include "MethodCatalog.h"

#include "LargeMotionMethods.h"

const std::vector<std::string>& MethodNames()
{
    static const std::vector<std::string> vecNames = {"register", "register2", "coarse-to-fine",
                                                      "feature-started", "ecc", "orb"};
    return vecNames;
}

std::unique_ptr<CRegistrationMethod> CreateMethod(const std::string& strName)
{
    if (strName == "register")
        return std::make_unique<CAlignerMethod>(1);
    if (strName == "register2")
        return std::make_unique<CAlignerMethod>(2);
    if (strName == "coarse-to-fine")
        return std::make_unique<COptionsMethod>(COptionsMethod::CoarseToFine());
    if (strName == "feature-started")
        return std::make_unique<COptionsMethod>(COptionsMethod::FeatureStarted());
    if (strName == "orb")
        return std::make_unique<CFeatureMotionMethod>();
    if (strName == "ecc")
        return std::make_unique<CEccMethod>();
    return nullptr;
}

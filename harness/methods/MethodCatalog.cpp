#include "MethodCatalog.h"

const std::vector<std::string>& MethodNames()
{
    static const std::vector<std::string> vecNames = {"register", "register2", "ecc"};
    return vecNames;
}

std::unique_ptr<CRegistrationMethod> CreateMethod(const std::string& strName)
{
    if (strName == "register")
        return std::make_unique<CAlignerMethod>(1);
    if (strName == "register2")
        return std::make_unique<CAlignerMethod>(2);
    if (strName == "ecc")
        return std::make_unique<CEccMethod>();
    return nullptr;
}

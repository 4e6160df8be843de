#pragma once

#include <memory>
#include <string>
#include <vector>

#include "RegistrationMethods.h"

// The methods that can be chosen by name, in the order in which they are listed.
const std::vector<std::string>& MethodNames();

// A new method object of that name; null for a name not in MethodNames.
std::unique_ptr<CRegistrationMethod> CreateMethod(const std::string& strName);

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "RegistrationMethods.h"

// The methods that can be chosen by name, in the order in which they are listed.
const std::vector<std::string>& MethodNames();

// Whether a method of that name exists.
bool IsMethodName(const std::string& strName);

// The names in their order with strSeparator between them, for a help or an error text.
std::string JoinedMethodNames(const std::string& strSeparator);

// A new method object of that name; null for a name not in MethodNames.
std::unique_ptr<CRegistrationMethod> CreateMethod(const std::string& strName);

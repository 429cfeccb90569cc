// Test support: starts the OS layer once per test program with a private
// root folder (made with mkdtemp) and ends it at program exit.
#pragma once

#include <string>

// The root folder the layer keeps its object files under (ends in "/").
const std::string& XObjectsTestRoot();

#pragma once
// Settings the program makes for WebKit's web process alone, kept out of the programs it starts
// itself (the installer, the browser): the web process takes the program's environment when
// WebKit spawns it, and offers no environment of its own, so the variable is set in the
// program's and each program it starts gets a copy without it.
#include <string>
#include <vector>

namespace vq::os {

// Read by the web process's script engine (see App's start-up for why it is set).
inline constexpr const char* kWebProcessOnlyVariables[] = {"JSC_useFTLJIT"};

// This process's environment less kWebProcessOnlyVariables, as "NAME=value" entries; `pointers`
// is the null-terminated list an exec takes, pointing into the strings (keep both together).
struct ChildEnvironment {
  std::vector<std::string> entries;
  std::vector<char*> pointers;
};
ChildEnvironment child_environment();

}  // namespace vq::os

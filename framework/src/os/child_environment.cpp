/*
 * Copies the process's environment without the variables in kWebProcessOnlyVariables, and adds the
 * null-terminated pointer array that exec-style calls take.
 */
#include "vq/framework/os/child_environment.h"

#include <cstring>
#include <string_view>

extern char** environ;

namespace vq::os {

ChildEnvironment child_environment() {
  ChildEnvironment env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    bool kept = true;
    for (const char* name : kWebProcessOnlyVariables) {
      const std::size_t n = std::strlen(name);
      // The '=' must follow at once: a listed FOO drops FOO=1 but keeps FOOBAR=1.
      if (entry.size() > n && entry.compare(0, n, name) == 0 && entry[n] == '=') kept = false;
    }
    if (kept) env.entries.emplace_back(entry);
  }
  // Taken only once entries is complete: growth can move the strings and leave earlier pointers
  // dangling.
  for (auto& s : env.entries) env.pointers.push_back(s.data());
  env.pointers.push_back(nullptr);
  return env;
}

}  // namespace vq::os

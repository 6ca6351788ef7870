#pragma once
// The plug-ins that ask nothing of the application beyond its handle (the fetch bridge and the
// store), so that both back ends serve them: the GTK application through plugins::http() and
// plugins::store(), the web-view host on Windows as they are.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vq/framework/app_handle.h"
#include "vq/framework/command.h"
#include "vq/framework/command_args.h"
#include "vq/framework/os/protect.h"
#include "vq/framework/plugins.h"

namespace vq::plugins {

// An argument of the call read into `out`; when it is missing or of another type, the call is
// answered with why and false returned.
template <class T>
bool take(CommandCall& call, std::string_view key, T& out) {
  auto a = read_arg<T>(call, key);
  if (!a) {
    call.respond(CommandResult::failure(a.error));
    return false;
  }
  out = *a;
  return true;
}

// An argument that may be left out (or null), keeping `out` then; a value of another type is
// refused like a missing required one, never read as the default.
template <class T>
bool take_optional(CommandCall& call, std::string_view key, T& out) {
  auto a = read_optional_arg<T>(call, key);
  if (!a) {
    call.respond(CommandResult::failure(a.error));
    return false;
  }
  if (*a) out = **a;
  return true;
}

struct PortablePlugin {
  std::string name;
  std::map<std::string, std::function<void(AppHandle&, CommandCall&)>> commands;
  std::function<void(AppHandle&)> init;
  std::function<void(AppHandle&, const std::string& label)> page_gone;
  std::function<nlohmann::json(AppHandle&, const std::string& label)> page_start;
};

PortablePlugin http_plugin();
// The protection of the store's sealed values is the system's: made when the plug-in starts.
using ProtectorFactory = std::function<std::unique_ptr<os::DataProtector>(AppHandle&)>;
PortablePlugin store_plugin(std::vector<StoreHandOver> hand_over, ProtectorFactory make_protector);

}  // namespace vq::plugins

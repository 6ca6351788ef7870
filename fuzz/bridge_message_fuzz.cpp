// A page's bridge message: any text is read into a call or refused, never more.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge_message.h"
#include "vq/framework/command.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vq::CommandCall call;
  const std::string refusal = vq::read_bridge_message(std::string_view(reinterpret_cast<const char*>(data), size), call);
  // A read call has a name and object arguments; a refused one has a reason.
  if (refusal.empty() && (call.name.empty() || !call.args.is_object())) __builtin_trap();
  return 0;
}

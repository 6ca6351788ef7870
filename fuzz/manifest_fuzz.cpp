// A release manifest of any text: read into a release, nothing newer, or an error, never more.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  static const auto current = *vq::SemVer::parse("0.5.1");
  const auto reading = vq::updater::read_manifest(body, current, "linux-x86_64");
  if (reading.release) (void)vq::updater::update_info(*reading.release).dump();
  (void)vq::updater::render_pub_date(body);
  return 0;
}

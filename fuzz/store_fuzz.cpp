// A store file of any bytes, as another program or a damaged disk may leave it: loaded, read in
// every way the page can, changed and saved, with no protector (sealed values read as absent).
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "store_cache.h"
#include "vq/config/app_context.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vq-store-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(d);
    static fs::path gone = d;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(gone, ec);
    });
    return d;
  }();
  static const vq::StoreTexts texts = vq::build_app_context({}).ui_texts.store;
  {
    std::ofstream(dir / "settings.json", std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
  }
  vq::StoreCache cache(dir, nullptr, texts);
  const auto loaded = cache.load("settings.json");
  (void)cache.keys("settings.json");
  (void)cache.values("settings.json");
  const auto entries = cache.entries("settings.json");
  (void)cache.length("settings.json");
  if (loaded.ok && entries.ok && entries.value.is_array())
    for (const auto& e : entries.value)
      if (e.is_array() && !e.empty() && e[0].is_string()) (void)cache.get("settings.json", e[0].get<std::string>());
  (void)cache.set("settings.json", "fuzz", {{"k", 1}});
  (void)cache.save("settings.json");
  return 0;
}

// SpeechMike input reports of any bytes, one after another as the device sends them, and the LED
// settings the page asks for.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "speechmike/reports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vq::speechmike;
  // Reports of the first byte's length (at least one byte), the way the reader thread takes them.
  uint16_t previous = 0;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t len = std::max<std::size_t>(1, data[at] % 17);
    const std::size_t take = std::min(len, size - at);
    if (auto word = button_word(std::span(data + at, take))) {
      for (const auto& e : button_changes(previous, *word)) (void)button_event_json(e).dump();
      previous = *word;
    }
    at += take;
  }
  auto v = nlohmann::json::parse(data, data + size, nullptr, false);
  if (!v.is_discarded()) {
    LedConfig c;
    if (parse_led_config(v, c).empty()) (void)led_report(c);
  }
  return 0;
}

#pragma once
// What the SpeechMike sends and what it is sent, as pure functions: the model table, the button
// word of an input report, the button changes between two words, and the two output reports.
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vq::speechmike {

struct Model {
  uint16_t vendor_id;
  uint16_t product_id;
  std::string_view name;
};

inline constexpr std::array<Model, 4> SPEECHMIKE_MODELS{{
    {0x0911, 0x0C1C, "SpeechMike Premium (有線)"},
    {0x0911, 0x0C1D, "SpeechMike Premium Air (無線)"},
    {0x0911, 0x0C1E, "SpeechOne / SpeechMike Ambient"},
    {0x0911, 0x0FA0, "SpeechMike (Browser/Gamepad)"},
}};
inline constexpr std::string_view kUnknownModelName = "Unknown SpeechMike";

// Only the vendor-defined control collection carries buttons and takes the output reports.
inline constexpr uint16_t kControlUsagePage = 0xFFA0;
inline constexpr uint16_t kControlUsage = 0x0001;
inline bool is_control_interface(uint16_t usage_page, uint16_t usage) {
  return usage_page == kControlUsagePage && usage == kControlUsage;
}

std::optional<std::string_view> model_name(uint16_t vendor_id, uint16_t product_id);

struct SpeechMikeDevice {
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  std::string name;
  std::string serial;
  bool operator==(const SpeechMikeDevice&) const = default;
};
nlohmann::json device_json(const SpeechMikeDevice& d);

struct ButtonMask {
  uint16_t mask;
  std::string_view name;
};

// Table order is the order in which simultaneous changes are reported. 0x0040 has no button.
inline constexpr std::array<ButtonMask, 15> SPEECHMIKE_BUTTON_MASKS{{
    {0x0001, "scan_end"}, {0x0002, "f1"},      {0x0004, "f2"},       {0x0008, "f3"},      {0x0010, "f4"},
    {0x0020, "command"},  {0x0080, "scan_success"}, {0x0100, "record"}, {0x0200, "stop"}, {0x0400, "play"},
    {0x0800, "forward"},  {0x1000, "rewind"},  {0x2000, "eol_prio"}, {0x4000, "ins_ovr"}, {0x8000, "instr"},
}};

struct ButtonEvent {
  std::string_view button;
  bool pressed = false;
  bool operator==(const ButtonEvent&) const = default;
};
nlohmann::json button_event_json(const ButtonEvent& e);

// The button word of an input report (bytes 7 and 8, little-endian); nothing for reports that do
// not count (fewer than 9 bytes, or byte 0 other than 0x80).
std::optional<uint16_t> button_word(std::span<const uint8_t> report);

// One event per named button whose bit differs between the two words, in table order.
std::vector<ButtonEvent> button_changes(uint16_t previous, uint16_t word);

// The requested LED codes; only the low two bits of each reach the device.
struct LedConfig {
  uint8_t record_green = 0, record_red = 0, instruction_green = 0, instruction_red = 0, ins_owr_green = 0,
          ins_owr_red = 0, f1 = 0, f2 = 0, f3 = 0, f4 = 0;
};
inline constexpr std::array<std::string_view, 10> kLedFields{
    "record_green", "record_red", "instruction_green", "instruction_red", "ins_owr_green",
    "ins_owr_red",  "f1",         "f2",                "f3",              "f4"};

// Reads the `config` argument: an object with all ten keys or an array of ten values, each an
// integer 0-255. Empty on success, else why it cannot be read (the detail of an argument error).
std::string parse_led_config(const nlohmann::json& v, LedConfig& out);

// Output reports for hid_write: report id 0, then nine bytes of data.
using OutputReport = std::array<uint8_t, 10>;
OutputReport event_mode_report();
OutputReport led_report(const LedConfig& c);

}  // namespace vq::speechmike

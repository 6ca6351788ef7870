/*
 * Translates between SpeechMike bytes and the driver's own types: input reports become button
 * words and then press and release events, and an LED configuration in JSON becomes a ten-byte
 * output report. The functions keep no state between calls, so the caller holds the previous
 * button word.
 */
#include "speechmike/reports.h"

#include "vq/framework/command_args.h"

namespace vq::speechmike {

std::optional<std::string_view> model_name(uint16_t vendor_id, uint16_t product_id) {
  for (const Model& m : SPEECHMIKE_MODELS)
    if (m.vendor_id == vendor_id && m.product_id == product_id) return m.name;
  return std::nullopt;
}

nlohmann::json device_json(const SpeechMikeDevice& d) {
  return {{"vendor_id", d.vendor_id}, {"product_id", d.product_id}, {"name", d.name}, {"serial", d.serial}};
}

nlohmann::json button_event_json(const ButtonEvent& e) {
  return {{"button", std::string(e.button)}, {"pressed", e.pressed}};
}

// The word is little-endian in bytes 7 and 8, hence the minimum of nine bytes: 0x01 then 0x20
// gives 0x2001.
std::optional<uint16_t> button_word(std::span<const uint8_t> report) {
  if (report.size() < 9 || report[0] != 0x80) return std::nullopt;
  return static_cast<uint16_t>(report[7] | (report[8] << 8));
}

// XOR leaves the bits that differ: 0x0003 to 0x0006 gives 0x0005, so bit 0 is a release and bit 2
// a press, where the table has masks for them. Events follow table order.
std::vector<ButtonEvent> button_changes(uint16_t previous, uint16_t word) {
  std::vector<ButtonEvent> out;
  const uint16_t changed = previous ^ word;
  for (const ButtonMask& b : SPEECHMIKE_BUTTON_MASKS)
    if (changed & b.mask) out.push_back({b.name, (word & b.mask) != 0});
  return out;
}

namespace {

std::string describe(const nlohmann::json& v) { return describe_json(v); }

// Each LED field reads like a command argument, with the dispatcher's own wording.
std::string read_u8(const nlohmann::json& v, uint8_t& out) { return convert_json<uint8_t>(v, out); }

// Must keep the order of kLedFields, since parse_led_config pairs names and slots by index.
std::array<uint8_t*, 10> fields(LedConfig& c) {
  return {&c.record_green, &c.record_red, &c.instruction_green, &c.instruction_red, &c.ins_owr_green,
          &c.ins_owr_red,  &c.f1,         &c.f2,                &c.f3,              &c.f4};
}

// Keeps the low two bits, so 5 becomes 1 rather than spilling into the neighbouring field.
uint8_t pair(uint8_t value, int shift) { return static_cast<uint8_t>((value & 0x03) << shift); }

}  // namespace

// Takes an object by field name, ignoring extra keys, or an array by position. Values gather in a
// local copy, so `out` is untouched on error.
std::string parse_led_config(const nlohmann::json& v, LedConfig& out) {
  LedConfig c;
  auto slots = fields(c);
  if (v.is_object()) {
    for (size_t i = 0; i < kLedFields.size(); ++i) {
      auto it = v.find(std::string(kLedFields[i]));
      if (it == v.end()) return "missing field `" + std::string(kLedFields[i]) + "`";
      if (auto err = read_u8(*it, *slots[i]); !err.empty()) return err;
    }
  } else if (v.is_array()) {
    if (v.size() != kLedFields.size())
      return "invalid length " + std::to_string(v.size()) + ", expected struct LedConfig with 10 elements";
    for (size_t i = 0; i < kLedFields.size(); ++i)
      if (auto err = read_u8(v[i], *slots[i]); !err.empty()) return err;
  } else {
    return "invalid type: " + describe(v) + ", expected struct LedConfig";
  }
  out = c;
  return {};
}

OutputReport event_mode_report() { return {0x00, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0}; }

OutputReport led_report(const LedConfig& c) {
  OutputReport r{0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
  // Four two-bit fields share a byte: record_green 3 and record_red 1 make 0x03 | 0x04 = 0x07.
  r[7] = pair(c.record_green, 0) | pair(c.record_red, 2) | pair(c.instruction_green, 4) | pair(c.instruction_red, 6);
  r[8] = pair(c.ins_owr_green, 4) | pair(c.ins_owr_red, 6);
  // The order runs backwards here: f4 takes the lowest bits and f1 the highest.
  r[9] = pair(c.f4, 0) | pair(c.f3, 2) | pair(c.f2, 4) | pair(c.f1, 6);
  return r;
}

}  // namespace vq::speechmike

/*
 * Pins down the byte layouts and texts of the SpeechMike code without a device. Input reports pass
 * through button_word to a 16-bit word, and button_changes compares two such words to yield press
 * and release events. In the other direction, parse_led_config fills a LedConfig from JSON and
 * led_report packs it into ten bytes. The cases are tables of literal input and expected output,
 * so a changed bit position, event order or error text fails here.
 */
#include <gtest/gtest.h>

#include "speechmike/reports.h"
#include "fake_hid.h"

namespace vq::speechmike {
namespace {

using testing::button_report;
using testing::hex;

TEST(SpeechMikeReports, OnlyReportsOfNineBytesOrMoreStartingWith0x80Count) {
  struct Case {
    std::vector<uint8_t> report;
    // nullopt means the report carries no button word, which differs from a word of 0, where no
    // button is down.
    std::optional<uint16_t> word;
  };
  const Case cases[] = {
      {button_report(0x0102), 0x0102},
      {button_report(0xFFFF, 0x80, 64), 0xFFFF},
      {{0x80, 1, 2, 3, 4, 5, 6, 0x34, 0x12}, 0x1234},  // byte 7 low, byte 8 high
      {button_report(0x0102, 0x80, 8), std::nullopt},
      {button_report(0x0102, 0x81), std::nullopt},
      {button_report(0x0102, 0x00, 64), std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(button_word(c.report), c.word) << hex(c.report);
}

TEST(SpeechMikeReports, EveryBitPressesAndReleasesItsButtonExcept0x0040) {
  // A null name marks the bit that must stay silent in both directions.
  const std::pair<uint16_t, const char*> bits[] = {
      {0x0001, "scan_end"}, {0x0002, "f1"},     {0x0004, "f2"},     {0x0008, "f3"},       {0x0010, "f4"},
      {0x0020, "command"},  {0x0040, nullptr},  {0x0080, "scan_success"}, {0x0100, "record"}, {0x0200, "stop"},
      {0x0400, "play"},     {0x0800, "forward"}, {0x1000, "rewind"}, {0x2000, "eol_prio"}, {0x4000, "ins_ovr"},
      {0x8000, "instr"},
  };
  for (auto [mask, name] : bits) {
    auto down = button_changes(0, mask);
    auto up = button_changes(mask, 0);
    if (!name) {
      EXPECT_TRUE(down.empty());
      EXPECT_TRUE(up.empty());
      continue;
    }
    // Comparing the whole vector also proves that one changed bit yields exactly one event.
    EXPECT_EQ(down, (std::vector<ButtonEvent>{{name, true}})) << mask;
    EXPECT_EQ(up, (std::vector<ButtonEvent>{{name, false}})) << mask;
  }
}

TEST(SpeechMikeReports, SimultaneousChangesComeInTableOrder) {
  struct Case {
    uint16_t previous, word;
    std::vector<ButtonEvent> events;
  };
  // Only bits that differ count: 0x0100 to 0x0202 differs in 0x0302, so f1 and stop go down and
  // record goes up. The order follows bit position, lowest first, with presses and releases mixed.
  const Case cases[] = {
      {0x0000, 0x0102, {{"f1", true}, {"record", true}}},
      {0x0100, 0x0202, {{"f1", true}, {"record", false}, {"stop", true}}},
      {0x0140, 0x0100, {}},                         // only the unnamed bit changed
      {0x0040, 0x8041, {{"scan_end", true}, {"instr", true}}},
      {0x0102, 0x0102, {}},
      {0xFFFF, 0x0040, {{"scan_end", false}, {"f1", false}, {"f2", false}, {"f3", false}, {"f4", false},
                        {"command", false}, {"scan_success", false}, {"record", false}, {"stop", false},
                        {"play", false}, {"forward", false}, {"rewind", false}, {"eol_prio", false},
                        {"ins_ovr", false}, {"instr", false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(button_changes(c.previous, c.word), c.events) << c.previous << "->" << c.word;
}

TEST(SpeechMikeReports, ButtonEventPayload) {
  // The text comparison holds because nlohmann::json keeps object keys sorted.
  EXPECT_EQ(button_event_json({"record", true}).dump(), R"({"button":"record","pressed":true})");
}

// Starts with every field at 0, since a missing field is a parse error, then applies `set`. A key
// outside kLedFields is added as an extra member.
nlohmann::json led_object(std::initializer_list<std::pair<const char*, int>> set) {
  nlohmann::json o;
  for (auto f : kLedFields) o[std::string(f)] = 0;
  for (auto [k, v] : set) o[k] = v;
  return o;
}

TEST(SpeechMikeReports, LedReportBytes) {
  struct Case {
    nlohmann::json config;
    const char* bytes;
  };
  nlohmann::json all3 = led_object({});
  for (auto& [k, v] : all3.items()) v = 3;
  // Each LED takes two bits, its value modulo 4. Byte 7 holds record green, record red,
  // instruction green and instruction red from the low bits up: 1 + (2<<2) + (3<<4) + (1<<6) =
  // 0x79. Byte 9 runs the other way, f1 in the top bits: 1, 2, 3 and 255 (taken as 3) give 0x6f.
  // Arrays fill the fields by position, f4 last, and a whole-valued 2.0 passes as an integer.
  const Case cases[] = {
      {all3, "00 02 00 00 00 00 00 ff f0 ff"},
      {led_object({{"record_red", 5}}), "00 02 00 00 00 00 00 04 00 00"},  // 5 mod 4 = 1, bits 2-3
      {nlohmann::json::array({1, 0, 0, 0, 0, 0, 0, 0, 0, 2}), "00 02 00 00 00 00 00 01 00 02"},
      {led_object({{"record_green", 1}, {"record_red", 2}, {"instruction_green", 3}, {"instruction_red", 1}}),
       "00 02 00 00 00 00 00 79 00 00"},
      {led_object({{"ins_owr_green", 2}, {"ins_owr_red", 1}}), "00 02 00 00 00 00 00 00 60 00"},
      {led_object({{"f1", 1}, {"f2", 2}, {"f3", 3}, {"f4", 255}}), "00 02 00 00 00 00 00 00 00 6f"},
      {led_object({{"instruction_red", 255}, {"extra", 9}}), "00 02 00 00 00 00 00 c0 00 00"},
      {nlohmann::json::array({0, 0, 0, 0, 0, 0, 0, 0, 0, 2.0}), "00 02 00 00 00 00 00 00 00 02"},
  };
  for (const Case& c : cases) {
    LedConfig led;
    // ASSERT ends the test here, as the bytes of a config that failed to parse would mean nothing.
    ASSERT_EQ(parse_led_config(c.config, led), "") << c.config.dump();
    EXPECT_EQ(hex(led_report(led)), c.bytes) << c.config.dump();
  }
  EXPECT_EQ(hex(event_mode_report()), "00 0d 00 00 00 00 00 00 00 00");
}

TEST(SpeechMikeReports, LedConfigThatCannotBeRead) {
  nlohmann::json no_f4 = led_object({});
  no_f4.erase("f4");
  nlohmann::json text_value = led_object({{"f2", 0}});
  // Set afterwards because led_object takes only integers.
  text_value["f2"] = "3";
  // Values must be whole numbers within 0 to 255, and an array must have exactly ten elements. The
  // wrong container type is reported against the struct, a wrong element against u8.
  const std::pair<nlohmann::json, const char*> cases[] = {
      {no_f4, "missing field `f4`"},
      {nlohmann::json::array({0, 0, 0, 0, 0, 0, 0, 0, 0}), "invalid length 9, expected struct LedConfig with 10 elements"},
      {nlohmann::json::array({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       "invalid length 11, expected struct LedConfig with 10 elements"},
      {led_object({{"f1", 256}}), "invalid value: integer `256`, expected u8"},
      {led_object({{"f1", -1}}), "invalid value: integer `-1`, expected u8"},
      {text_value, "invalid type: string \"3\", expected u8"},
      {nlohmann::json::array({0, 0, 0, 0, 0, 0, 0, 0, 0, 1.5}), "invalid type: floating point `1.5`, expected u8"},
      {nullptr, "invalid type: null, expected struct LedConfig"},
      {"ff", "invalid type: string \"ff\", expected struct LedConfig"},
  };
  for (const auto& [config, error] : cases) {
    LedConfig led;
    EXPECT_EQ(parse_led_config(config, led), error) << config.dump();
  }
}

TEST(SpeechMikeReports, DevicePayloadAndModelNames) {
  // Compared as parsed JSON, so key order does not matter; the ids appear in decimal, 0x0911 as
  // 2321.
  EXPECT_EQ(device_json({0x0911, 0x0C1D, "SpeechMike Premium Air (無線)", "SN1"}),
            nlohmann::json::parse(R"j({"vendor_id":2321,"product_id":3101,"name":"SpeechMike Premium Air (無線)","serial":"SN1"})j"));
  EXPECT_EQ(model_name(0x0911, 0x0FA0), "SpeechMike (Browser/Gamepad)");
  // Vendor and product must match as a pair; an unlisted one gives nullopt rather than a generic
  // name.
  EXPECT_EQ(model_name(0x0911, 0x0C1F), std::nullopt);
  EXPECT_EQ(model_name(0x0912, 0x0C1C), std::nullopt);
}

}  // namespace
}  // namespace vq::speechmike

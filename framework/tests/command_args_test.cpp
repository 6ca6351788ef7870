/*
 * Checks how typed arguments are read from a command's JSON and how the nesting depth of JSON text
 * is measured. The argument tests build a call by hand and read it with read_arg or
 * read_optional_arg, whose result is true on success and otherwise carries an error text. Those
 * texts are compared whole, so a change of wording has to be made here as well. The depth test
 * needs no call and works on raw text.
 */
#include <gtest/gtest.h>

#include "vq/framework/command_args.h"
#include "json_depth.h"

namespace vq {
namespace {

// args_json must be valid JSON, as parse throws otherwise, but it need not be an object: one test
// passes an array to see how that is refused.
CommandCall call_with(const char* name, const char* args_json) {
  CommandCall c;
  c.name = name;
  c.args = nlohmann::json::parse(args_json);
  return c;
}

// Reads one argument as T and keeps only the error, which is empty when the read succeeds. The
// command name is fixed and the key has a default, so the rows that use it differ only in what was
// wrong with the value.
template <class T>
std::string error_of(const char* args, const char* key = "v") {
  return read_arg<T>(call_with("cmd", args), key).error;
}

TEST(CommandArgs, ErrorTexts) {
  EXPECT_EQ(read_arg<std::string>(call_with("open_url", "{}"), "url").error,
            "invalid args `url` for command `open_url`: command open_url missing required key url");
  // The error is worked out while the table is built, because the type asked for changes from row
  // to row and is a template argument, which a field could not hold.
  struct Case {
    std::string got, expected;
  };
  // A value of the wrong kind is an "invalid type", while an integer that does not fit is an
  // "invalid value": 2147483648 is one past the largest i32, but 1.5 is no integer at all, so the
  // same i32 gives the two different texts.
  const Case cases[] = {
      {error_of<std::string>(R"({"v": 5})"), "invalid args `v` for command `cmd`: invalid type: integer `5`, expected a string"},
      {error_of<bool>(R"({"v": "true"})"), "invalid args `v` for command `cmd`: invalid type: string \"true\", expected a boolean"},
      {error_of<bool>(R"({"v": null})"), "invalid args `v` for command `cmd`: invalid type: null, expected a boolean"},
      {error_of<double>(R"({"v": [1]})"), "invalid args `v` for command `cmd`: invalid type: sequence, expected f64"},
      {error_of<int32_t>(R"({"v": 2147483648})"), "invalid args `v` for command `cmd`: invalid value: integer `2147483648`, expected i32"},
      {error_of<int32_t>(R"({"v": -2147483649})"), "invalid args `v` for command `cmd`: invalid value: integer `-2147483649`, expected i32"},
      {error_of<uint32_t>(R"({"v": -1})"), "invalid args `v` for command `cmd`: invalid value: integer `-1`, expected u32"},
      {error_of<uint32_t>(R"({"v": 4294967296})"), "invalid args `v` for command `cmd`: invalid value: integer `4294967296`, expected u32"},
      {error_of<uint16_t>(R"({"v": 65536})"), "invalid args `v` for command `cmd`: invalid value: integer `65536`, expected u16"},
      {error_of<int32_t>(R"({"v": 1.5})"), "invalid args `v` for command `cmd`: invalid type: floating point `1.5`, expected i32"},
      {error_of<uint16_t>(R"({"v": {}})"), "invalid args `v` for command `cmd`: invalid type: map, expected u16"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(CommandArgs, ValuesAtTheEdgesOfTheirTypes) {
  // The edges themselves are read, one step inside the values refused above: 65535 fits a u16
  // where 65536 does not.
  EXPECT_EQ(*read_arg<int32_t>(call_with("c", R"({"v": -2147483648})"), "v"), INT32_MIN);
  EXPECT_EQ(*read_arg<int32_t>(call_with("c", R"({"v": 2147483647})"), "v"), INT32_MAX);
  EXPECT_EQ(*read_arg<uint32_t>(call_with("c", R"({"v": 4294967295})"), "v"), UINT32_MAX);
  EXPECT_EQ(*read_arg<uint16_t>(call_with("c", R"({"v": 65535})"), "v"), 65535);
  EXPECT_EQ(*read_arg<int32_t>(call_with("c", R"({"v": 1e3})"), "v"), 1000) << "an integral float is an integer";
  // The conversion works in the other direction too: an integer is accepted where a double is
  // asked for.
  EXPECT_EQ(*read_arg<double>(call_with("c", R"({"v": 7})"), "v"), 7.0);
  EXPECT_EQ(*read_arg<std::string>(call_with("c", R"({"v": "日本語"})"), "v"), "日本語");
}

TEST(CommandArgs, OptionalArguments) {
  // The result has two layers: the outer tells whether the read succeeded, the inner whether a
  // value was given. An absent key and a null both succeed with nothing inside, while a wrong type
  // fails the outer one, so a bad value cannot pass for a missing one.
  auto absent = read_optional_arg<std::string>(call_with("c", "{}"), "initData");
  auto null = read_optional_arg<std::string>(call_with("c", R"({"initData": null})"), "initData");
  auto given = read_optional_arg<std::string>(call_with("c", R"({"initData": "x"})"), "initData");
  auto wrong = read_optional_arg<std::string>(call_with("c", R"({"initData": 1})"), "initData");
  ASSERT_TRUE(absent && null && given);
  EXPECT_FALSE(absent->has_value());
  EXPECT_FALSE(null->has_value());
  // The first star opens the read's result, the second the optional string inside it.
  EXPECT_EQ(**given, "x");
  EXPECT_FALSE(wrong);
  EXPECT_EQ(wrong.error, "invalid args `initData` for command `c`: invalid type: integer `1`, expected a string");
}

TEST(CommandArgs, BytesPayloadAndNonObjectArguments) {
  CommandCall bytes;
  bytes.name = "transfer_report";
  bytes.bytes_payload = true;
  EXPECT_EQ(read_arg<std::string>(bytes, "text").error,
            "invalid args `text` for command `transfer_report`: command transfer_report expected a value for key "
            "text but the IPC call used a bytes payload");
  // With a bytes payload there are no keys to look in, so even an optional argument is an error
  // here and not merely absent.
  EXPECT_FALSE(read_optional_arg<double>(bytes, "posX"));
  // An array has no keys, so it ends in the same error as an object that lacks the key.
  EXPECT_EQ(read_arg<std::string>(call_with("c", "[1,2]"), "k").error,
            "invalid args `k` for command `c`: command c missing required key k");
}

TEST(CommandArgs, WindowPositionsOutsideWhatAWindowSystemHoldsAreRefused) {
  struct Case {
    const char* args;
    const char* error;  // empty: read
  };
  // Both ends of the range are read and one step beyond either is refused; fractions inside it
  // pass. 18446744073709551615 must be judged as unsigned: taken as a signed 64-bit number it
  // would be -1, which lies within the range.
  const Case cases[] = {
      {R"({"v": 0})", ""},
      {R"({"v": -32768})", ""},
      {R"({"v": 32767})", ""},
      {R"({"v": 1400.5})", ""},
      {R"({"v": 32768})", "invalid args `v` for command `cmd`: invalid value: integer `32768`, expected a window position from -32768 to 32767"},
      {R"({"v": -32769})", "invalid args `v` for command `cmd`: invalid value: integer `-32769`, expected a window position from -32768 to 32767"},
      {R"({"v": 3e9})", "invalid args `v` for command `cmd`: invalid value: floating point `3e+09`, expected a window position from -32768 to 32767"},
      {R"({"v": 3000000000})", "invalid args `v` for command `cmd`: invalid value: integer `3000000000`, expected a window position from -32768 to 32767"},
      {R"({"v": 1e308})", "invalid args `v` for command `cmd`: invalid value: floating point `1e+308`, expected a window position from -32768 to 32767"},
      {R"({"v": -1e308})", "invalid args `v` for command `cmd`: invalid value: floating point `-1e+308`, expected a window position from -32768 to 32767"},
      {R"({"v": 18446744073709551615})", "invalid args `v` for command `cmd`: invalid value: integer `18446744073709551615`, expected a window position from -32768 to 32767"},
      {R"({"v": "10"})", "invalid args `v` for command `cmd`: invalid type: string \"10\", expected f64"},
  };
  for (const Case& c : cases) {
    auto a = read_arg<WindowCoordinate>(call_with("cmd", c.args), "v");
    EXPECT_EQ(a.error, c.error) << c.args;
    // The first character of an empty text is zero, so the read must succeed exactly in the rows
    // that expect no error.
    EXPECT_EQ(bool(a), !*c.error) << c.args;
  }
  // -12.25 is exact in binary, so comparing for equality is sound, and the fraction must come
  // through unrounded.
  EXPECT_EQ(read_arg<WindowCoordinate>(call_with("c", R"({"v": -12.25})"), "v")->value, -12.25);
  // Being optional excuses only a missing or null value; a number out of range is still an error.
  EXPECT_FALSE(read_optional_arg<WindowCoordinate>(call_with("c", R"({"v": 1e308})"), "v"));
  EXPECT_FALSE(read_optional_arg<WindowCoordinate>(call_with("c", R"({"v": null})"), "v")->has_value());
}

TEST(JsonNesting, DepthIsReadFromTheTextWithoutParsingIt) {
  const std::string deep = std::string(300000, '[') + std::string(300000, ']');
  struct Case {
    std::string text;
    // The depth is exact only up to the limit. The count stops as soon as it is passed, so the
    // 300000 levels of deep come back as 257 when the limit is 256.
    std::size_t limit, depth;
  };
  // In the row with "cmd", the outer object is level 1, args 2, the array a 3, the object inside
  // it 4 and the empty array b 5; [2] reaches only 4.
  const Case cases[] = {
      {"", 10, 0},
      {"42", 10, 0},
      {"\"[[[{{{\"", 10, 0},                            // brackets inside a string
      {R"("a\"[[[")", 10, 0},                            // an escaped quote does not end the string
      {R"("a\\"[[)", 10, 2},                           // an escaped backslash does
      {R"({"cmd":"x","args":{"a":[1,[2],{"b":[]}]}})", 10, 5},
      {"[][][]", 10, 1},                                 // siblings do not add up
      {"]]]][[", 10, 2},                                 // stray closers do not go below zero
      {"[[[[[", 10, 5},                                  // unclosed: as far as it goes
      {"[[[]]]", 3, 3},                                  // at the limit
      {"[[[[]]]]", 3, 4},                                // one past: limit + 1
      {deep, 256, 257},                                  // stops early
      {deep, 1000000, 300000},
  };
  // The message shows at most 40 characters of the text, since deep alone has 600000.
  for (const Case& c : cases)
    EXPECT_EQ(json_nesting_depth(c.text, c.limit), c.depth) << c.text.substr(0, 40) << " limit " << c.limit;
}

}  // namespace
}  // namespace vq

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge_message.h"
#include "vq/framework/text_event.h"

namespace vq {
namespace {

TEST(BridgeMessage, TheEnvelopesThePageSendsAreRead) {
  CommandCall call;
  ASSERT_EQ(read_bridge_message(R"({"cmd":"plugin:store|set","args":{"path":"a.json","key":"k","value":[1]}})", call), "");
  EXPECT_EQ(call.name, "plugin:store|set");
  EXPECT_EQ(call.args, nlohmann::json::parse(R"({"path":"a.json","key":"k","value":[1]})"));
  EXPECT_FALSE(call.bytes_payload);

  CommandCall bytes;
  ASSERT_EQ(read_bridge_message(R"({"cmd":"get_app_version","bytes":true})", bytes), "");
  EXPECT_TRUE(bytes.bytes_payload);
  EXPECT_EQ(bytes.args, nlohmann::json::object());

  CommandCall bare;
  ASSERT_EQ(read_bridge_message(R"({"cmd":"get_app_version"})", bare), "");
  EXPECT_EQ(bare.args, nlohmann::json::object()) << "handlers always find an object";
  ASSERT_EQ(read_bridge_message(R"({"cmd":"x","args":{},"bytes":false})", bare), "");
}

TEST(BridgeMessage, EveryOtherShapeIsRefusedAsMalformed) {
  const char* refused[] = {
      // not JSON, or a root that is no object
      "", "not json", "{", R"({"cmd":"x"} trailing)", "null", "true", "42", "-1", R"("cmd")", R"(["get_app_version"])",
      "[object Object]", R"({"cmd":"\ud842"})",
      // cmd missing, empty or of another type
      "{}", R"({"args":{}})", R"({"cmd":""})", R"({"cmd":null})", R"({"cmd":7})", R"({"cmd":true})",
      R"({"cmd":["get_app_version"]})", R"({"cmd":{"name":"get_app_version"}})",
      // bytes of another type (the one that used to abort the program), or beside args
      R"({"cmd":"get_app_version","bytes":"yes"})", R"({"cmd":"get_app_version","bytes":1})",
      R"({"cmd":"get_app_version","bytes":null})", R"({"cmd":"get_app_version","bytes":[]})",
      R"({"cmd":"get_app_version","bytes":true,"args":{}})",
      // args that are not an object
      R"({"cmd":"get_app_version","args":null})", R"({"cmd":"get_app_version","args":[]})",
      R"({"cmd":"get_app_version","args":"x"})", R"({"cmd":"get_app_version","args":-1})",
      R"({"cmd":"get_app_version","args":1e400})",
      // fields the bridge does not know, huge and negative ids among them
      R"({"cmd":"get_app_version","args":{},"id":1})", R"({"cmd":"get_app_version","id":-1})",
      R"({"cmd":"get_app_version","id":18446744073709551616})", R"({"cmd":"get_app_version","callback":"f"})",
  };
  for (const char* text : refused) {
    CommandCall call;
    EXPECT_EQ(read_bridge_message(text, call), kMalformedBridgeMessage) << text;
    EXPECT_TRUE(call.name.empty()) << text;
  }
}

TEST(BridgeMessage, ADeepMessageIsRefusedBeforeItIsParsed) {
  const std::string deep = R"({"cmd":"x","args":{"v":)" + std::string(100000, '[') + std::string(100000, ']') + "}}";
  CommandCall call;
  EXPECT_EQ(read_bridge_message(deep, call), "bridge message refused: nested deeper than 256 levels");
}

// A payload quoted as it is must read back in the page as the text that was sent; one that needs
// escaping goes through the serialiser, so no text can end the string and run as script.
TEST(EventScript, ThePageReadsBackThePayloadThatWasSent) {
  const std::string prefix = R"(window.__VQ__&&window.__VQ__.__dispatch("screenshot-captured-main",)";
  const nlohmann::json payloads[] = {
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGNgYGAAAAAEAAHI6Uv5AAAAAElFTkSuQmCC",
      "",
      R"(a"); alert(1); ("b)",
      "back\\slash",
      "line\nbreak and\ttab",
      "\x7f kept, \x01 escaped",
      "所見：結節",
      std::string("cut \xe6\x89 off"),  // not UTF-8: replaced, not passed on
      nlohmann::json::object({{"text", "a\"b"}}),
      nullptr,
      42,
  };
  for (const nlohmann::json& payload : payloads) {
    const std::string script = event_script("screenshot-captured-main", payload);
    ASSERT_EQ(script.substr(0, prefix.size()), prefix) << payload;
    ASSERT_EQ(script.back(), ')') << payload;
    const std::string literal = script.substr(prefix.size(), script.size() - prefix.size() - 1);
    EXPECT_EQ(literal, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) << payload;
    EXPECT_EQ(nlohmann::json::parse(literal), nlohmann::json::parse(payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  }
}

// A text event's script, laid out around its text and written in place, is the script the
// event would have with that payload; laid out again, over a longer or a shorter last one, it
// keeps no byte of the one before. Only a plain text may be handed as it stands.
// Writes `text` into the event's pieces, as a maker does.
void write_pieces(TextEvent& event, std::string_view text, std::size_t piece_chars) {
  for (std::size_t i = 0; i < event.pieces(); ++i) {
    ASSERT_EQ(event.piece_size(i), std::min(piece_chars, text.size() - i * piece_chars)) << i;
    std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(i * piece_chars), event.piece_size(i), event.piece_data(i));
  }
}

TEST(TextEvent, ATextOfOnePieceIsTheEventsOwnScript) {
  TextEvent event;
  for (const std::string& text : {std::string(70000, 'Q') + "==", std::string("iVBORw0K"), std::string()}) {
    event.reset("screenshot-captured-key-image", text.size());
    write_pieces(event, text, TextEvent::kPieceChars);
    ASSERT_EQ(event.pieces(), 1u);
    EXPECT_EQ(event.scripts()[0], event_script("screenshot-captured-key-image", text)) << text.size();
    EXPECT_EQ(event.text(), text);
    EXPECT_EQ(event.event(), "screenshot-captured-key-image");
    EXPECT_TRUE(event.plain());
  }
}

// The page's side of these scripts (core.js) is tested over the very scripts written here
// (web/platform/shell/core-bridge.test.ts).
TEST(TextEvent, ALongerTextGoesInPiecesThatTheLastDispatchesJoined) {
  TextEvent event;
  event.reset("screenshot-captured-main", 10, 4);
  write_pieces(event, "AAAABBBBCC", 4);
  const std::string& first = event.scripts()[0];
  const std::string key = first.substr(first.find('(') + 1, first.find(',') - first.find('(') - 1);
  EXPECT_EQ(event.scripts(), (std::vector<std::string>{
                                 "window.__VQ__&&window.__VQ__.__part(" + key + ",0,\"AAAA\")",
                                 "window.__VQ__&&window.__VQ__.__part(" + key + ",1,\"BBBB\")",
                                 "window.__VQ__&&window.__VQ__.__dispatchParts(\"screenshot-captured-main\"," + key + ",3,\"CC\")",
                             }));
  EXPECT_EQ(event.text(), "AAAABBBBCC");
  // Laid out again, over a longer and then a shorter text: a key of its own each time, the
  // pieces exactly the text's.
  std::string longer(4 * 5 + 1, 'x');
  event.reset("e", longer.size(), 4);
  write_pieces(event, longer, 4);
  EXPECT_EQ(event.pieces(), 6u);
  EXPECT_EQ(event.text(), longer);
  EXPECT_EQ(event.scripts()[0].find("__part(" + key + ","), std::string::npos) << "a new key";
  event.reset("e", 8, 4);
  write_pieces(event, "CCCCDDDD", 4);
  EXPECT_EQ(event.pieces(), 2u);
  EXPECT_EQ(event.text(), "CCCCDDDD");
  EXPECT_TRUE(event.scripts()[1].ends_with(",2,\"DDDD\")")) << event.scripts()[1];
}

TEST(TextEvent, ATextThatCouldEndItsStringIsNotPlainInAnyPiece) {
  TextEvent event;
  for (const std::string& text : {std::string(R"(a"); alert(1); ("b)"), std::string("back\\slash"), std::string("line\nbreak"),
                                 std::string("所見"), std::string("AAAAAAAA\"")}) {
    event.reset("screenshot-captured-main", text.size(), 4);
    write_pieces(event, text, 4);
    EXPECT_FALSE(event.plain()) << text;
  }
}

}  // namespace
}  // namespace vq

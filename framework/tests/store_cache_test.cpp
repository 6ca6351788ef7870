#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <vector>

#include "vq/config/app_context.h"
#include "store_cache.h"
#ifndef _WIN32
#include <unistd.h>

#include "os/key_file_protector.h"
#include "vq/framework/testing/file_size_limit.h"
#endif

namespace vq {
namespace {

namespace fs = std::filesystem;

// The configuration's wording, which the error cases below check.
StoreTexts texts() { return build_app_context({}).ui_texts.store; }

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vq-store-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                       "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string file(const std::string& name) {
    std::ifstream in(dir / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir;
};

TEST_F(StoreFixture, OneWindowsSaveKeepsAnotherWindowsKeys) {
  StoreCache cache(dir, nullptr, texts());
  // Two windows load the same file, each sets its own key and saves.
  ASSERT_TRUE(cache.load("settings.json").ok);
  ASSERT_TRUE(cache.load("settings.json").ok);
  cache.set("settings.json", "theme", "dark");
  cache.save("settings.json");
  cache.set("settings.json", "mainWindowX", 12);
  cache.save("settings.json");
  EXPECT_EQ(file("settings.json"), "{\n  \"mainWindowX\": 12,\n  \"theme\": \"dark\"\n}");
  StoreCache fresh(dir, nullptr, texts());
  fresh.load("settings.json");
  EXPECT_EQ(fresh.get("settings.json", "theme").value, "dark");
}

TEST_F(StoreFixture, ReadsExistingFilesAndAnswersAbsentKeysWithNull) {
  std::ofstream(dir / "auth.json") << R"({"token": "abc", "n": null})";
  StoreCache cache(dir, nullptr, texts());
  ASSERT_TRUE(cache.load("auth.json").ok);
  EXPECT_EQ(cache.get("auth.json", "token").value, "abc");
  EXPECT_TRUE(cache.get("auth.json", "missing").value.is_null());
  EXPECT_EQ(cache.has("auth.json", "n").value, true);
  EXPECT_EQ(cache.remove("auth.json", "token").value, true);
  EXPECT_EQ(cache.remove("auth.json", "token").value, false);
  EXPECT_EQ(cache.length("auth.json").value, 1);
  EXPECT_TRUE(cache.load("never-written.json").ok);
  EXPECT_EQ(cache.keys("never-written.json").value, nlohmann::json::array());
}

TEST_F(StoreFixture, NamesThatCouldLeaveTheFolderAreRefused) {
  StoreCache cache(dir, nullptr, texts());
  for (const char* bad : {"../escape.json", "/etc/passwd", "a/b.json", "a\\b.json", "..", ".", "", "c:x.json"}) {
    EXPECT_FALSE(cache.load(bad).ok) << bad;
    EXPECT_FALSE(cache.set(bad, "k", 1).ok) << bad;
    EXPECT_FALSE(cache.save(bad).ok) << bad;
  }
  EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.json"));
}

TEST_F(StoreFixture, AnUnreadableFileIsReportedAndKeptAside) {
  std::ofstream(dir / "settings.json") << "{ not json";
  StoreCache cache(dir, nullptr, texts());
  auto r = cache.load("settings.json");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("settings.json"), std::string::npos);
  cache.set("settings.json", "theme", "light");
  ASSERT_TRUE(cache.save("settings.json").ok);
  EXPECT_EQ(file(".vq-bak.settings.json"), "{ not json");
  EXPECT_EQ(file("settings.json"), "{\n  \"theme\": \"light\"\n}");
}

// A value nested `depth` arrays deep, built without recursion.
nlohmann::json nested(std::size_t depth) {
  nlohmann::json v = nlohmann::json::array();
  for (std::size_t i = 1; i < depth; ++i) v = nlohmann::json::array({std::move(v)});
  return v;
}

TEST(StoreNesting, DepthIsCountedIterativelyAndScalarsHaveNone) {
  EXPECT_TRUE(json_nesting_within(1, 0));
  EXPECT_FALSE(json_nesting_within(nlohmann::json::array(), 0));
  EXPECT_TRUE(json_nesting_within(nlohmann::json::parse(R"({"a": [1, {"b": 2}]})"), 3));
  EXPECT_FALSE(json_nesting_within(nlohmann::json::parse(R"({"a": [1, {"b": []}]})"), 3));
  EXPECT_TRUE(json_nesting_within(nested(kMaxStoreNesting), kMaxStoreNesting));
  // Far past any stack a recursive walk could take.
  EXPECT_FALSE(json_nesting_within(nested(200000), kMaxStoreNesting));
}

TEST_F(StoreFixture, ValuesNestedTooDeeplyAreRefusedAndNothingIsWritten) {
  StoreCache cache(dir, nullptr, texts());
  ASSERT_TRUE(cache.set("deep.json", "ok", nested(kMaxStoreNesting)).ok);
  auto r = cache.set("deep.json", "tree", nested(20000));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "値の入れ子が深すぎます (上限 256): tree");
  EXPECT_FALSE(cache.set("deep.json", "tree", nested(kMaxStoreNesting + 1)).ok);
  EXPECT_FALSE(cache.has("deep.json", "tree").value.get<bool>());
  ASSERT_TRUE(cache.save("deep.json").ok);
  EXPECT_LT(fs::file_size(dir / "deep.json"), 4u * kMaxStoreNesting * kMaxStoreNesting);
}

TEST_F(StoreFixture, AFileNestedTooDeeplyIsUnreadableAndKeptAside) {
  std::string deep = std::string(20000, '[') + std::string(20000, ']');
  std::ofstream(dir / "deep.json") << "{\"k\": " << deep << "}";
  StoreCache cache(dir, nullptr, texts());
  EXPECT_FALSE(cache.load("deep.json").ok);
  cache.set("deep.json", "k", 1);
  ASSERT_TRUE(cache.save("deep.json").ok);
  EXPECT_EQ(file(".vq-bak.deep.json").size(), deep.size() + 7);
  EXPECT_EQ(file("deep.json"), "{\n  \"k\": 1\n}");
}

TEST_F(StoreFixture, SavesAnswerWhenWrittenAndLandInTheOrderAsked) {
  StoreCache cache(dir, nullptr, texts());
  std::mutex mu;
  std::vector<std::string> answered;
  std::promise<void> all;
  for (int i = 0; i < 50; ++i) {
    cache.set("order.json", "n", i);
    cache.save("order.json", [&, i](CommandResult r) {
      std::lock_guard lk(mu);
      // When a save answers, its own snapshot (or a later one) is on disk.
      answered.push_back(std::to_string(i) + (r.ok ? "" : " failed"));
      if (answered.size() == 50) all.set_value();
    });
  }
  ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  std::vector<std::string> expected;
  for (int i = 0; i < 50; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(answered, expected);
  EXPECT_EQ(file("order.json"), "{\n  \"n\": 49\n}");
}

TEST_F(StoreFixture, StoreNamesTable) {
  const std::string longest(StoreCache::kMaxNameBytes, 'a');
  struct Case {
    std::string name;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"settings.json", true},
      {"設定.json", true},
      {".hidden.json", true},
      {longest, true},
      {longest + "a", false},                 // no room left for the temporary file's name
      {std::string(252, 'a'), false},         // set used to accept these; every save failed
      {std::string(255, 'a'), false},
      {std::string(256, 'a'), false},
      {".vq-tmp.coll.json", false},           // the namespace of our own temporary files
      {".vq-bak.coll.json", false},
      {".vq-anything", false},
      {"coll.json.tmp", true},                // once a temporary name, now an ordinary store
      {"a/b.json", false},
      {"a\\b.json", false},
      {std::string("a\0b.json", 8), false},
      {"c:x.json", false},
      {"a*b", false}, {"a?b", false}, {"a\"b", false}, {"a<b", false}, {"a>b", false}, {"a|b", false},
      {"tab\there", false},
      {"trailing.", false},
      {"trailing ", false},
      {"CON", false}, {"nul.json", false}, {"Com1.json", false}, {"lpt9", false},
      {"com10.json", true}, {"console.json", true},
      {".", false}, {"..", false}, {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StoreCache::valid_name(c.name), c.valid) << c.name.size() << " " << c.name;
    StoreCache cache(dir, nullptr, texts());
    EXPECT_EQ(cache.set(c.name, "k", 1).ok, c.valid) << c.name;
    if (c.valid) {
      EXPECT_TRUE(cache.save(c.name).ok) << "a name that is accepted must save: " << c.name;
      EXPECT_TRUE(fs::exists(dir / c.name)) << c.name;
    }
  }
}

TEST_F(StoreFixture, SavingNeverTouchesAStoreNamedLikeATemporaryFile) {
  StoreCache cache(dir, nullptr, texts());
  cache.set("coll.json.tmp", "mine", "keep me");
  ASSERT_TRUE(cache.save("coll.json.tmp").ok);
  cache.set("coll.json", "other", 1);
  ASSERT_TRUE(cache.save("coll.json").ok);
  EXPECT_EQ(file("coll.json.tmp"), "{\n  \"mine\": \"keep me\"\n}");
  // Nothing but the two stores is left in the folder.
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"coll.json", "coll.json.tmp"}));
}

TEST_F(StoreFixture, AFailedWriteKeepsTheOldFileWhole) {
  StoreCache cache(dir, nullptr, texts());
  cache.set("settings.json", "theme", "dark");
  ASSERT_TRUE(cache.save("settings.json").ok);
  // The temporary file cannot be created: the old file must stay as it was.
  fs::create_directory(dir / ".vq-tmp.settings.json");
  cache.set("settings.json", "theme", "light");
  auto r = cache.save("settings.json");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("ストアファイルの保存に失敗しました: settings.json: "), std::string::npos) << r.error;
  EXPECT_EQ(file("settings.json"), "{\n  \"theme\": \"dark\"\n}");
}

}  // namespace
}  // namespace vq

// The key-file protector is this platform's; Windows seals with the system's data protection
// (framework/tests/win32_seams_test.cpp).
#ifndef _WIN32
namespace vq {
namespace {

class ProtectedStore : public StoreFixture {
 protected:
  std::filesystem::path key() { return dir / "local" / "protect.key"; }
};

TEST_F(ProtectedStore, TokenIsNeverWrittenInPlainText) {
  os::KeyFileProtector protector(key());
  StoreCache cache(dir, &protector, texts());
  ASSERT_TRUE(cache.set("auth.json", "token", "secret-token-123", /*protect=*/true).ok);
  ASSERT_TRUE(cache.save("auth.json").ok);
  EXPECT_EQ(file("auth.json").find("secret-token-123"), std::string::npos);
  EXPECT_NE(file("auth.json").find("$vq_protected"), std::string::npos);
  EXPECT_EQ(cache.get("auth.json", "token").value, "secret-token-123");
  EXPECT_EQ(std::filesystem::status(key()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  os::KeyFileProtector again(key());  // a restart: same key file, fresh cache
  StoreCache fresh(dir, &again, texts());
  fresh.load("auth.json");
  EXPECT_EQ(fresh.get("auth.json", "token").value, "secret-token-123");
}

TEST_F(ProtectedStore, ValuesThatCannotBeUnsealedReadAsAbsent) {
  {
    os::KeyFileProtector protector(key());
    StoreCache cache(dir, &protector, texts());
    cache.set("auth.json", "token", "t1", true);
    cache.set("auth.json", "other", "t2", true);
    cache.save("auth.json");
  }
  // Moved to another key (another user or machine), or the value swapped to another key name.
  std::string original = file("auth.json");
  auto sealed_of = [&](const char* k) {
    return nlohmann::json::parse(original)[k];
  };
  std::ofstream(dir / "auth.json") << nlohmann::json{{"token", sealed_of("other")},
                                                     {"broken", {{"$vq_protected", "not base64!"}}}}.dump();
  os::KeyFileProtector protector(key());
  StoreCache cache(dir, &protector, texts());
  cache.load("auth.json");
  EXPECT_TRUE(cache.get("auth.json", "token").value.is_null()) << "a sealed value is bound to its key name";
  EXPECT_TRUE(cache.get("auth.json", "broken").value.is_null());

  std::filesystem::remove(key());
  std::ofstream(dir / "auth.json") << original;
  os::KeyFileProtector new_key(key());
  StoreCache other(dir, &new_key, texts());
  other.load("auth.json");
  EXPECT_TRUE(other.get("auth.json", "token").value.is_null());
}

TEST_F(ProtectedStore, PlainLegacyValueIsReadThenSealedOnTheNextWrite) {
  std::ofstream(dir / "auth.json") << R"({"token": "legacy-plain"})";
  os::KeyFileProtector protector(key());
  StoreCache cache(dir, &protector, texts());
  cache.load("auth.json");
  EXPECT_EQ(cache.get("auth.json", "token").value, "legacy-plain");
  cache.set("auth.json", "token", cache.get("auth.json", "token").value, true);
  cache.save("auth.json");
  EXPECT_EQ(file("auth.json").find("legacy-plain"), std::string::npos);
}

TEST_F(ProtectedStore, AKeyThatCouldNotBeWrittenWholeNeverBlocksTheNextSignIn) {
  {
    // The disk is full at the first sign-in: the token is not stored, and no broken key stays.
    os::KeyFileProtector protector(key());
    StoreCache cache(dir, &protector, texts());
    testing::FileSizeLimit full(8);
    EXPECT_FALSE(cache.set("auth.json", "token", "t1", true).ok);
  }
  EXPECT_TRUE(fs::is_directory(key().parent_path()));
  EXPECT_TRUE(fs::is_empty(key().parent_path())) << "neither a cut key nor its temporary file is left";

  auto sign_in_then_restart = [&](const char* token) {
    {
      os::KeyFileProtector protector(key());
      StoreCache cache(dir, &protector, texts());
      ASSERT_TRUE(cache.set("auth.json", "token", token, true).ok);
      ASSERT_TRUE(cache.save("auth.json").ok);
    }
    EXPECT_EQ(fs::file_size(key()), 32u);
    os::KeyFileProtector again(key());
    StoreCache fresh(dir, &again, texts());
    fresh.load("auth.json");
    EXPECT_EQ(fresh.get("auth.json", "token").value, token);
  };
  sign_in_then_restart("t2");  // space freed

  // An older version left an empty key (and a token sealed by the lost one): read as none, and
  // the next sign-in replaces it.
  std::ofstream(key(), std::ios::trunc).close();
  {
    os::KeyFileProtector protector(key());
    StoreCache cache(dir, &protector, texts());
    cache.load("auth.json");
    EXPECT_TRUE(cache.get("auth.json", "token").value.is_null());
  }
  sign_in_then_restart("t3");
}

// A key others could read, another user's, or no file at all would be refused at every start
// (the two-step code each time, and no word why): it is set aside, logged, and a new key made.
TEST_F(ProtectedStore, AnUnfitKeyIsSetAsideAndReplacedByANewOne) {
  namespace p = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const p::path&)> make;
  };
  auto key_file = [](p::perms mode) {
    return [mode](const p::path& k) {
      std::ofstream(k) << std::string(32, 'k');
      p::permissions(k, mode);
    };
  };
  const p::perms rw = p::perms::owner_read | p::perms::owner_write;
  const Case cases[] = {
      {"mode 0644", key_file(rw | p::perms::group_read | p::perms::others_read)},
      {"mode 0640", key_file(rw | p::perms::group_read)},
      {"mode 0602", key_file(rw | p::perms::others_write)},
      {"another user's", [&](const p::path& k) {
         key_file(rw)(k);
         ASSERT_EQ(::chown(k.c_str(), geteuid() + 1, getegid()), 0);
       }},
      {"an empty folder", [](const p::path& k) { p::create_directory(k); }},
      {"a folder with a file", [](const p::path& k) {
         p::create_directory(k);
         std::ofstream(k / "x") << "x";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p::remove_all(key().parent_path());
    p::create_directories(key().parent_path());
    c.make(key());
    ::testing::internal::CaptureStderr();
    {
      os::KeyFileProtector protector(key());
      StoreCache cache(dir, &protector, texts());
      ASSERT_TRUE(cache.set("auth.json", "token", "secret", true).ok);
      ASSERT_TRUE(cache.save("auth.json").ok);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[protect] key file unfit (owner, mode or type); set aside as protect.key.set-aside-"),
              std::string::npos)
        << log;
    ASSERT_TRUE(p::is_regular_file(key()));
    EXPECT_EQ(p::file_size(key()), 32u);
    EXPECT_EQ(p::status(key()).permissions() & p::perms::all, rw);
    std::vector<p::path> aside;
    for (auto& e : p::directory_iterator(key().parent_path()))
      if (e.path().filename().string().starts_with("protect.key.set-aside-")) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u) << "the old key is kept beside it";
    if (p::is_regular_file(p::symlink_status(aside[0])))
      EXPECT_EQ(p::status(aside[0]).permissions() & p::perms::all, rw) << "and no longer readable by others";

    // The next start reads the token with the new key and sets nothing aside again.
    ::testing::internal::CaptureStderr();
    os::KeyFileProtector again(key());
    StoreCache fresh(dir, &again, texts());
    fresh.load("auth.json");
    EXPECT_EQ(fresh.get("auth.json", "token").value, "secret");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  StoreCache unprotected(dir, nullptr, texts());
  EXPECT_FALSE(unprotected.set("auth.json", "token", "secret", true).ok) << "no protection: nothing stored";
}

// A sign-out takes the sealed token away and saves; whatever stops that save, the next start
// must find no token it can read.
TEST_F(ProtectedStore, ASignOutThatCannotBeSavedLeavesNoReadableToken) {
  struct Case {
    const char* name;
    std::function<void()> block;  // makes the save fail
    bool key_dropped;
    bool no_byte_fits = false;  // the save runs under a file size limit (so does its log)
  };
  const std::string tmp = ".vq-tmp.auth.json";
  const Case cases[] = {
      // Neither the new file nor, after the old one went, a second try can be written.
      {"no file can be written", [&] { fs::create_directory(dir / tmp); }, false},
      {"no byte more fits", [] {}, false, true},
      // The old file cannot even be removed (here: something that is no file took its place);
      // the key goes instead, so no copy of the old file can be read either.
      {"the file can be neither written nor removed", [&] {
         fs::create_directory(dir / tmp);
         fs::remove(dir / "auth.json");
         fs::create_directories(dir / "auth.json" / "held");
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / tmp);
    fs::remove_all(dir / "auth.json");
    fs::remove_all(key().parent_path());
    std::string signed_in;
    {
      os::KeyFileProtector protector(key());
      StoreCache cache(dir, &protector, texts());
      ASSERT_TRUE(cache.set("auth.json", "token", "secret-token", true).ok);
      ASSERT_TRUE(cache.set("auth.json", "email", "doctor@example.test").ok);
      ASSERT_TRUE(cache.save("auth.json").ok);
      signed_in = file("auth.json");

      c.block();
      ::testing::internal::CaptureStderr();
      ASSERT_TRUE(cache.remove("auth.json", "token").value.get<bool>());
      CommandResult saved = [&] {
        if (!c.no_byte_fits) return cache.save("auth.json");
        testing::FileSizeLimit full(8);
        return cache.save("auth.json");
      }();
      const std::string log = ::testing::internal::GetCapturedStderr();
      EXPECT_FALSE(saved.ok) << "the e-mail could not be kept";
      if (!c.no_byte_fits) EXPECT_NE(log.find("[store] auth.json could"), std::string::npos) << log;
      EXPECT_EQ(log.find("secret-token"), std::string::npos) << log;
      EXPECT_TRUE(cache.reload("auth.json").ok || c.key_dropped);
      EXPECT_TRUE(cache.get("auth.json", "token").value.is_null()) << "what the disk holds now";
    }
    if (c.key_dropped) {
      EXPECT_FALSE(fs::exists(key()));
      // The next start, even from a copy of the file as it was while signed in.
      fs::remove_all(dir / "auth.json");
      std::ofstream(dir / "auth.json") << signed_in;
    } else {
      EXPECT_TRUE(fs::exists(key()));
      EXPECT_FALSE(fs::exists(dir / "auth.json")) << "removed, since it could not be written again";
    }
    fs::remove_all(dir / tmp);
    os::KeyFileProtector again(key());
    StoreCache fresh(dir, &again, texts());
    fresh.load("auth.json");
    EXPECT_TRUE(fresh.get("auth.json", "token").value.is_null());
  }
}

// What the main window's page finds at document start: the settings whole, of the session store
// only whether a token is held; a token never enters the record, an unreadable store is left out.
TEST_F(ProtectedStore, HandsThePageItsSettingsAndWhetherATokenIsHeld) {
  os::KeyFileProtector protector(key());
  const std::vector<plugins::StoreHandOver> hand_over{{"main", {"settings.json"}, {{"auth.json", {"token"}}}}};
  struct Case {
    const char* name;
    const char* settings;  // the file as stored; nullptr: none
    nlohmann::json token;  // set sealed; null: none
    nlohmann::json expected;
  };
  const Case cases[] = {
      {"first start", nullptr, nullptr,
       {{"settings.json", {{"entries", nlohmann::json::object()}}}, {"auth.json", {{"present", nlohmann::json::array()}}}}},
      {"stored session", R"({"theme": "dark", "autoLogin": true})", "secret-token-123",
       {{"settings.json", {{"entries", {{"theme", "dark"}, {"autoLogin", true}}}}},
        {"auth.json", {{"present", {"token"}}}}}},
      {"empty token", R"({"theme": "gray"})", "",
       {{"settings.json", {{"entries", {{"theme", "gray"}}}}}, {"auth.json", {{"present", nlohmann::json::array()}}}}},
      {"damaged settings", "{not json", "secret-token-123", {{"auth.json", {{"present", {"token"}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "settings.json");
    fs::remove(dir / "auth.json");
    if (c.settings) std::ofstream(dir / "settings.json") << c.settings;
    if (!c.token.is_null()) {
      StoreCache writer(dir, &protector, texts());
      ASSERT_TRUE(writer.set("auth.json", "token", c.token, true).ok);
      ASSERT_TRUE(writer.save("auth.json").ok);
    }
    StoreCache cache(dir, &protector, texts());
    nlohmann::json record = store_hand_over(cache, hand_over, "main");
    EXPECT_EQ(record, c.expected);
    EXPECT_EQ(record.dump().find("secret-token"), std::string::npos);
    EXPECT_EQ(record.dump().find("$vq_protected"), std::string::npos);
    EXPECT_TRUE(store_hand_over(cache, hand_over, "tnm").is_null()) << "other windows are handed nothing";
  }
}

}  // namespace
}  // namespace vq
#endif  // _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/src/store_cache.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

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
  StoreCache cache(dir);
  // Two windows load the same file, each sets its own key and saves.
  ASSERT_TRUE(cache.load("settings.json").ok);
  ASSERT_TRUE(cache.load("settings.json").ok);
  cache.set("settings.json", "theme", "dark");
  cache.save("settings.json");
  cache.set("settings.json", "mainWindowX", 12);
  cache.save("settings.json");
  EXPECT_EQ(file("settings.json"), "{\n  \"mainWindowX\": 12,\n  \"theme\": \"dark\"\n}");
  StoreCache fresh(dir);
  fresh.load("settings.json");
  EXPECT_EQ(fresh.get("settings.json", "theme").value, "dark");
}

TEST_F(StoreFixture, ReadsExistingFilesAndAnswersAbsentKeysWithNull) {
  std::ofstream(dir / "auth.json") << R"({"token": "abc", "n": null})";
  StoreCache cache(dir);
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
  StoreCache cache(dir);
  for (const char* bad : {"../escape.json", "/etc/passwd", "a/b.json", "a\\b.json", "..", ".", "", "c:x.json"}) {
    EXPECT_FALSE(cache.load(bad).ok) << bad;
    EXPECT_FALSE(cache.set(bad, "k", 1).ok) << bad;
    EXPECT_FALSE(cache.save(bad).ok) << bad;
  }
  EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.json"));
}

TEST_F(StoreFixture, AnUnreadableFileIsReportedAndKeptAside) {
  std::ofstream(dir / "settings.json") << "{ not json";
  StoreCache cache(dir);
  auto r = cache.load("settings.json");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("settings.json"), std::string::npos);
  cache.set("settings.json", "theme", "light");
  ASSERT_TRUE(cache.save("settings.json").ok);
  EXPECT_EQ(file("settings.json.bak"), "{ not json");
  EXPECT_EQ(file("settings.json"), "{\n  \"theme\": \"light\"\n}");
}

}  // namespace
}  // namespace vq

namespace vq {
namespace {

class ProtectedStore : public StoreFixture {
 protected:
  std::filesystem::path key() { return dir / "local" / "protect.key"; }
};

TEST_F(ProtectedStore, TokenIsNeverWrittenInPlainText) {
  os::KeyFileProtector protector(key());
  StoreCache cache(dir, &protector);
  ASSERT_TRUE(cache.set("auth.json", "token", "secret-token-123", /*protect=*/true).ok);
  ASSERT_TRUE(cache.save("auth.json").ok);
  EXPECT_EQ(file("auth.json").find("secret-token-123"), std::string::npos);
  EXPECT_NE(file("auth.json").find("$vq_protected"), std::string::npos);
  EXPECT_EQ(cache.get("auth.json", "token").value, "secret-token-123");
  EXPECT_EQ(std::filesystem::status(key()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  os::KeyFileProtector again(key());  // a restart: same key file, fresh cache
  StoreCache fresh(dir, &again);
  fresh.load("auth.json");
  EXPECT_EQ(fresh.get("auth.json", "token").value, "secret-token-123");
}

TEST_F(ProtectedStore, ValuesThatCannotBeUnsealedReadAsAbsent) {
  {
    os::KeyFileProtector protector(key());
    StoreCache cache(dir, &protector);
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
  StoreCache cache(dir, &protector);
  cache.load("auth.json");
  EXPECT_TRUE(cache.get("auth.json", "token").value.is_null()) << "a sealed value is bound to its key name";
  EXPECT_TRUE(cache.get("auth.json", "broken").value.is_null());

  std::filesystem::remove(key());
  std::ofstream(dir / "auth.json") << original;
  os::KeyFileProtector new_key(key());
  StoreCache other(dir, &new_key);
  other.load("auth.json");
  EXPECT_TRUE(other.get("auth.json", "token").value.is_null());
}

TEST_F(ProtectedStore, PlainLegacyValueIsReadThenSealedOnTheNextWrite) {
  std::ofstream(dir / "auth.json") << R"({"token": "legacy-plain"})";
  os::KeyFileProtector protector(key());
  StoreCache cache(dir, &protector);
  cache.load("auth.json");
  EXPECT_EQ(cache.get("auth.json", "token").value, "legacy-plain");
  cache.set("auth.json", "token", cache.get("auth.json", "token").value, true);
  cache.save("auth.json");
  EXPECT_EQ(file("auth.json").find("legacy-plain"), std::string::npos);
}

TEST_F(ProtectedStore, AKeyOthersCanReadIsRefusedAndNothingIsStored) {
  std::filesystem::create_directories(key().parent_path());
  std::ofstream(key()) << std::string(32, 'k');
  std::filesystem::permissions(key(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                          std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  os::KeyFileProtector protector(key());
  StoreCache cache(dir, &protector);
  auto r = cache.set("auth.json", "token", "secret", true);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(cache.get("auth.json", "token").value.is_null());
  StoreCache unprotected(dir);
  EXPECT_FALSE(unprotected.set("auth.json", "token", "secret", true).ok);
}

}  // namespace
}  // namespace vq

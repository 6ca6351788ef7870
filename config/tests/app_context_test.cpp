/*
 * Checks the assembled application context against literal expected values, so a changed constant
 * has to be changed here as well. Each test builds its own context from an empty asset table,
 * since none of them looks up a file; the last goes through the thread body instead of calling the
 * builder directly.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "vq/config/app_context.h"

namespace vq {
namespace {

TEST(AppContext, DeclaresOnlyTheMainWindowAsConfigured) {
  AppContext ctx = build_app_context({});
  ASSERT_EQ(ctx.config.windows.size(), 1u);
  const WindowConfig& w = ctx.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Velquist");
  EXPECT_EQ(w.width, 430);
  EXPECT_EQ(w.height, 700);
  EXPECT_EQ(w.min_width, 430);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_EQ(w.max_width, 500);
  EXPECT_EQ(w.max_height, 900);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_FALSE(w.drag_drop_enabled);
  EXPECT_FALSE(w.transparent);
  EXPECT_FALSE(w.skip_taskbar);
  // Tests whether either optional is set, not its value, so even a position of 0 would fail.
  EXPECT_FALSE(w.x || w.y);
}

TEST(AppContext, IdentityVersionAndPackage) {
  AppContext ctx = build_app_context({});
  EXPECT_EQ(ctx.config.identifier, "jp.ordwell.velquist");
  EXPECT_EQ(ctx.config.version_text, "0.5.1");
  EXPECT_EQ(ctx.package.version.to_string(), "0.5.1");
  EXPECT_EQ(ctx.package.version.major, 0u);
  EXPECT_EQ(ctx.package.version.minor, 5u);
  EXPECT_EQ(ctx.package.version.patch, 1u);
  EXPECT_EQ(ctx.package.package_name, "velquist-desktop");
  EXPECT_FALSE(ctx.config.security.csp.has_value());
  // Compares with a freshly built table, so adding a command needs no edit here.
  EXPECT_EQ(ctx.permissions.size(), build_command_permission_table().size());
}

TEST(AppContext, UpdaterSettingsComeFromTheBuild) {
  AppContext ctx = build_app_context({});
  const auto& u = ctx.config.plugins.at("updater");
  ASSERT_EQ(u.at("endpoints").size(), 1u);
  // rfind with position 0 can match only at the start, making this a prefix check.
  EXPECT_EQ(u.at("endpoints")[0].get<std::string>().rfind("https://", 0), 0u);
  EXPECT_EQ(u.at("pubkey").get<std::string>().size(), 152u);
  EXPECT_EQ(ctx.config.plugins.size(), 1u);
}

TEST(AppContext, PageScriptsCoreFirstAndTheFetchBridgeReplacesFetch) {
  AppContext ctx = build_app_context({});
  std::vector<std::string_view> names;
  for (auto& s : ctx.page_scripts) names.push_back(s.name);
  // Vector equality covers order as well as content, so moving a script in the injection order
  // fails the test.
  EXPECT_EQ(names, (std::vector<std::string_view>{"core", "clipboard", "fetch", "dialog", "global-shortcut",
                                                  "notification", "process", "store", "updater"}));
  auto fetch = std::find_if(ctx.page_scripts.begin(), ctx.page_scripts.end(), [](auto& s) { return s.name == "fetch"; });
  EXPECT_NE(fetch->source.find("window.fetch ="), std::string_view::npos);
}

TEST(AppContext, DefaultIconIsA16By16RgbaImage) {
  AppContext ctx = build_app_context({});
  EXPECT_EQ(ctx.default_icon.size(), 1024u);
  // Picks column 1 of row 8: pixel 129, whose alpha byte is at 129 * 4 + 3 = 519. Only the four
  // corner pixels are transparent.
  EXPECT_EQ(ctx.default_icon[(8 * 16 + 1) * 4 + 3], 255) << "inner pixels are opaque";
}

TEST(AppContext, ThreadBodyFillsTheSlot) {
  std::optional<AppContext> slot;
  context_thread_main({}, slot);
  // The build reports failure by leaving the slot empty, so this must stop the test before the
  // slot is dereferenced.
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->config.product_name, "Velquist");
}

}  // namespace
}  // namespace vq

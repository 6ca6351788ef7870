/*
 * Takes a call that names a command, finds that name in a table and answers the call with the
 * CommandResult its function returns. invoke_handler looks the name up in a map built over
 * command_table, then runs the body at once or hands it to one of two task lanes, by the entry's
 * kind. Bodies that take arguments read all of them before acting, and the reading macros leave
 * the function at the first unreadable one, so a bad argument stops a command before it has
 * changed anything. Commands of the same shape share one adapter, to which make_table binds the
 * argument keys or the window label.
 */
#include "commands/dispatcher.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <thread>

#include "vq/framework/command_args.h"
#include "vq/framework/os/browser.h"
#include "capture/capture.h"
#include "checkup/checkup_csv.h"
#include "files/save_text_file.h"
#include "transfer/transfer.h"
#include "updater/updater.h"
#include "ocr_debug/ocr_debug.h"
#include "windows/window_table.h"
#include "hotkeys/hotkeys.h"
#include "windows/windows.h"
#include "speechmike/driver.h"

namespace vq {
namespace {

// Reads one argument into a local, answering the first unreadable one.
#define VQ_ARG(type, var, key)                                   \
  auto var##_arg = read_arg<type>(call, key);                    \
  if (!var##_arg) return CommandResult::failure(var##_arg.error); \
  const type& var = *var##_arg;
// Two levels are at work here: the outer test asks whether the reading worked, the inner optional
// whether a value came. An absent argument therefore goes on as an empty optional, while an
// unreadable one ends the command. Like VQ_ARG, this expands to several statements and expects a
// variable named `call`, and `var` refers into `var_arg`, so it is valid until the enclosing scope
// ends.
#define VQ_OPT_ARG(type, var, key)                                \
  auto var##_arg = read_optional_arg<type>(call, key);            \
  if (!var##_arg) return CommandResult::failure(var##_arg.error); \
  const std::optional<type>& var = *var##_arg;

// The address is checked before the system is asked to open it, so one that
// is_openable_web_address turns down never reaches the browser launcher. The launcher reports by
// text: an empty one means it started.
CommandResult open_url(AppHandle&, const CommandCall& call) {
  VQ_ARG(std::string, url, "url");
  if (!is_openable_web_address(url)) return CommandResult::failure("http または https のアドレスではないため開けません");
  if (auto err = os::open_in_default_browser(url); !err.empty()) {
    // The system's text is English (GLib's "Failed to execute child process …" for an address
    // longer than a command line takes): the log keeps it, the doctor reads what happened.
    std::fprintf(stderr, "[open_url] the browser could not be started: %s\n", err.c_str());
    return CommandResult::failure("ブラウザーでアドレスを開けませんでした。アドレスが長すぎるか、既定のブラウザーが設定されていません");
  }
  return CommandResult::success();
}

CommandResult get_app_version(AppHandle& app, const CommandCall&) {
  return CommandResult::success(app.context().package.version.to_string());
}

// Acts on the window named in the call. The panels are touched only after that window's own change
// has worked, so a failure on the main window leaves them as they were. The carry-over runs one
// way: a call from a panel changes that panel alone.
CommandResult set_always_on_top(AppHandle& app, const CommandCall& call) {
  VQ_ARG(bool, enabled, "enabled");
  auto r = app.set_always_on_top(call.window_label, enabled);
  if (!r.ok) return CommandResult::failure("最前面固定の設定に失敗しました: " + r.error);
  if (call.window_label == labels::kMain) {
    // The main window's pin carries over to its open side panels; their failures do not matter.
    for (auto label : SIDE_PANEL_LABELS)
      if (app.window_exists(label)) app.set_always_on_top(label, enabled);
  }
  return CommandResult::success();
}

// A label with no window is answered with success as well, so closing a panel twice is no error
// for the page.
CommandResult close_side_panel(AppHandle& app, const CommandCall& call) {
  VQ_ARG(std::string, label, "label");
  if (app.window_exists(label)) app.close_window(label);
  return CommandResult::success();
}

// The hotkey commands: two texts in order.
using KeyPairCommand = CommandResult (*)(AppHandle&, const std::string&, const std::string&);
// The keys `a` and `b` name the arguments, and their order fixes which text the body gets first:
// "oldKey" then "newKey" for the hotkey updates, "shortcutKey" then "templateId" for the template
// shortcuts. Both are plain strings, so a swapped pair would still compile.
CommandResult two_keys(AppHandle& app, const CommandCall& call, const char* a, const char* b, KeyPairCommand body) {
  VQ_ARG(std::string, first, a);
  VQ_ARG(std::string, second, b);
  return body(app, first, second);
}

// A missing, null or empty key keeps the function's current one.
CommandResult apply_hotkeys_command(AppHandle& app, const CommandCall& call) {
  VQ_OPT_ARG(std::string, hotkey, "hotkey");
  VQ_OPT_ARG(std::string, boilerplate, "boilerplateHotkey");
  VQ_OPT_ARG(std::string, ptt, "pttHotkey");
  // The braced list goes by position. Swapping two of these texts would compile and hand one
  // function's key to another.
  return apply_hotkeys(app, {hotkey.value_or(""), boilerplate.value_or(""), ptt.value_or("")});
}

// The window openers: a tool window or a side panel by its label.
CommandResult open_window_command(AppHandle& app, const CommandCall& call, std::string_view label, bool tool) {
  // Passed on as an optional, so the opener can still tell missing data from an empty text.
  VQ_OPT_ARG(std::string, init_data, "initData");
  return tool ? open_tool_window(app, label, init_data) : open_panel(app, label, init_data);
}

// The window placers: an optional position, x and y.
using PairCommand = CommandResult (*)(AppHandle&, std::optional<double>, std::optional<double>);
CommandResult two_numbers(AppHandle& app, const CommandCall& call, const char* a, const char* b, PairCommand body) {
  VQ_OPT_ARG(WindowCoordinate, first, a);
  VQ_OPT_ARG(WindowCoordinate, second, b);
  // Strips the WindowCoordinate wrapper but keeps absence. With savedX 120 and no savedY the body
  // gets 120.0 and nullopt, so it has to cope with one coordinate alone.
  auto plain = [](const std::optional<WindowCoordinate>& c) { return c ? std::optional<double>(c->value) : std::nullopt; };
  return body(app, plain(first), plain(second));
}

// The six numbers are read in the order below, so when several are unreadable the answer names the
// first of them. The positions are signed because a screen left of or above the primary one has
// negative coordinates; the sizes are unsigned.
CommandResult capture_region_command(AppHandle& app, const CommandCall& call) {
  VQ_ARG(int32_t, x, "x");
  VQ_ARG(int32_t, y, "y");
  VQ_ARG(uint32_t, width, "width");
  VQ_ARG(uint32_t, height, "height");
  VQ_ARG(int32_t, origin_x, "overlayOriginX");
  VQ_ARG(int32_t, origin_y, "overlayOriginY");
  return capture_region(app, x, y, width, height, origin_x, origin_y, capture::program_seams(app));
}

CommandResult transfer_report_command(AppHandle& app, const CommandCall& call) {
  VQ_ARG(std::string, text, "text");
  return transfer_report(app, text);
}

CommandResult read_checkup_csv_command(AppHandle&, const CommandCall& call) {
  VQ_ARG(std::string, path, "path");
  VQ_OPT_ARG(bool, headers_only, "headersOnly");
  // Read as raw JSON, which leaves judging its shape to csv_request_from.
  VQ_OPT_ARG(nlohmann::json, columns, "columns");
  checkup::CsvRequest request;
  // Fills `request` and answers an error text, empty when all is well. The path is not used until
  // this has passed, so a bad request is refused without opening the file.
  if (auto err = checkup::csv_request_from(headers_only, columns, request); !err.empty())
    return CommandResult::failure(err);
  return checkup::read_checkup_csv_streamed(path, checkup::kMaxCsvFileBytes, request);
}

CommandResult save_ocr_debug_command(AppHandle& app, const CommandCall& call) {
  VQ_ARG(std::string, image, "imageBase64");
  VQ_ARG(std::string, response, "responseJson");
  VQ_ARG(std::string, category, "category");
  // Three plain strings follow the folder, and the compiler cannot tell them apart: image,
  // response, category is the order save_ocr_debug expects. The image is still Base64 text at this
  // point.
  return save_ocr_debug(app.roaming_dir(), image, response, category);
}

CommandResult save_text_file_command(AppHandle& app, const CommandCall& call) {
  VQ_ARG(std::string, file_name, "fileName");
  VQ_ARG(std::string, contents, "contents");
  VQ_OPT_ARG(std::string, filter_name, "filterName");
  VQ_OPT_ARG(nlohmann::json, extensions_json, "extensions");
  // The dialog's file-type list is a convenience: entries that are not texts are left out.
  std::vector<std::string> extensions;
  // Raw JSON is taken so that an odd list does not fail the save: ["txt", 5, "csv"] gives txt and
  // csv, and anything but an array gives an empty list.
  if (extensions_json && extensions_json->is_array())
    for (const auto& e : *extensions_json)
      if (e.is_string()) extensions.push_back(e.get<std::string>());
  return save_text_file(app, call.window_label, file_name, contents, filter_name.value_or(""), extensions);
}

CommandResult speechmike_connect(AppHandle& app, const CommandCall& call) {
  // USB vendor and product ids are 16-bit numbers, hence the type.
  VQ_ARG(uint16_t, vendor, "vendorId");
  VQ_ARG(uint16_t, product, "productId");
  return speechmike::connect(app, speechmike::system_hid(), vendor, product);
}

CommandResult speechmike_set_led(AppHandle&, const CommandCall& call) {
  VQ_ARG(nlohmann::json, config, "config");
  speechmike::LedConfig led;
  // The parser answers only the reason. arg_error_text adds the command's name and the argument's
  // key to it, and the LEDs are not set unless parsing succeeded.
  if (auto err = speechmike::parse_led_config(config, led); !err.empty())
    return CommandResult::failure(arg_error_text(call.name, "config", err));
  return speechmike::set_led(speechmike::system_hid(), led);
}

#undef VQ_ARG
#undef VQ_OPT_ARG

using K = CommandKind;

// The lambdas below keep their keys and labels as pointers or string views, not as copies. What is
// passed to them must live as long as the table, as string literals do.
std::vector<CommandEntry> make_table() {
  auto keys = [](const char* a, const char* b, KeyPairCommand body) {
    return [a, b, body](AppHandle& app, const CommandCall& call) { return two_keys(app, call, a, b, body); };
  };
  // KeyPairCommand is a plain function pointer, so this lambda may capture nothing; a capture
  // would stop it from converting.
  KeyPairCommand ptt = [](AppHandle& app, const std::string& o, const std::string& n) {
    return update_ptt_hotkey(app, o, n);
  };
  auto numbers = [](const char* a, const char* b, PairCommand body) {
    return [a, b, body](AppHandle& app, const CommandCall& call) { return two_numbers(app, call, a, b, body); };
  };
  auto tool = [](std::string_view label) {
    return [label](AppHandle& app, const CommandCall& call) { return open_window_command(app, call, label, true); };
  };
  // Differs from `tool` only in the final false, which makes open_window_command choose open_panel
  // over open_tool_window.
  auto panel = [](std::string_view label) {
    return [label](AppHandle& app, const CommandCall& call) { return open_window_command(app, call, label, false); };
  };
  auto close_tool = [](std::string_view label) {
    return [label](AppHandle& app, const CommandCall&) { return close_tool_window(app, label); };
  };
  // A row here is all a new command needs, since invoke_handler builds its lookup from this list.
  // Rows that open a window are Async and those that close one are Sync, so a close runs inside
  // the dispatcher while an earlier open may still be waiting in its lane.
  return {
      {"open_url", K::Sync, open_url},
      {"get_app_version", K::Sync, get_app_version},
      {"set_always_on_top", K::Sync, set_always_on_top},
      {"close_side_panel", K::Sync, close_side_panel},
      {"update_hotkey", K::Sync, keys("oldKey", "newKey", update_hotkey)},
      {"update_boilerplate_hotkey", K::Sync, keys("oldKey", "newKey", update_boilerplate_hotkey)},
      {"update_ptt_hotkey", K::Sync, keys("oldKey", "newKey", ptt)},
      {"apply_hotkeys", K::Sync, apply_hotkeys_command},
      {"register_template_shortcut", K::Sync, keys("shortcutKey", "templateId", register_template_shortcut)},
      {"unregister_template_shortcut", K::Sync, keys("shortcutKey", "templateId", unregister_template_shortcut)},
      {"open_settings_window", K::Async, tool(labels::kSettings)},
      {"close_settings_window", K::Sync, close_tool(labels::kSettings)},
      {"open_aggregation_view", K::Async, tool(labels::kAggregationView)},
      {"close_aggregation_view", K::Sync, close_tool(labels::kAggregationView)},
      {"open_template_editor", K::Async, tool(labels::kTemplateEditor)},
      {"close_template_editor", K::Sync, close_tool(labels::kTemplateEditor)},
      {"open_review_panel", K::Async, panel(labels::kReviewPanel)},
      {"open_search_qa_panel", K::Async, panel(labels::kSearchQaPanel)},
      {"open_tnm_ref_panel", K::Async, panel(labels::kTnmRefPanel)},
      {"open_key_image_panel", K::Async, panel(labels::kKeyImagePanel)},
      {"open_hints_panel", K::Async, panel(labels::kHintsPanel)},
      {"open_boilerplate_panel", K::Async, panel(labels::kBoilerplatePanel)},
      {"open_negative_findings_panel", K::Async, panel(labels::kNegativeFindingsPanel)},
      {"open_template_gen_panel", K::Async, panel(labels::kTemplateGenPanel)},
      {"open_candidate_panel", K::Async, panel(labels::kCandidatePanel)},
      {"position_main_window", K::Async, numbers("savedX", "savedY", position_main_window)},
      {"open_mini_float", K::Async, numbers("posX", "posY", open_mini_float)},
      {"close_mini_float", K::Sync, numbers("savedX", "savedY", close_mini_float)},
      {"open_screenshot_overlay", K::Async,
       [](AppHandle& app, const CommandCall&) { return open_screenshot_overlay(app, capture::program_seams(app)); }},
      {"get_screenshot_backdrop", K::Async, [](AppHandle&, const CommandCall&) { return get_screenshot_backdrop(); }},
      {"close_screenshot_overlay", K::Sync, [](AppHandle& app, const CommandCall&) { return close_screenshot_overlay(app); }},
      {"set_key_image_screenshot_flag", K::Sync, [](AppHandle&, const CommandCall&) { return set_key_image_screenshot_flag(); }},
      // On a worker: without the overlay's own picture of the screen it hides the overlay and waits
      // (up to 80 ms) for the screen beneath to be drawn again, and the PNG encode is long; on the
      // main thread either would stop every window's drawing.
      {"capture_region", K::Async, capture_region_command},
      {"transfer_report", K::Async, transfer_report_command},
      {"read_checkup_csv", K::Blocking, read_checkup_csv_command},
      {"save_ocr_debug", K::Blocking, save_ocr_debug_command},
      // Blocking: it waits for the doctor's answer in the save dialog, which holds up no window.
      {"save_text_file", K::Blocking, save_text_file_command},
      {"check_for_update", K::Blocking, [](AppHandle& app, const CommandCall&) { return updater::check_for_update(app); }},
      {"install_update", K::Blocking, [](AppHandle& app, const CommandCall&) { return updater::install_update(app); }},
      {"speechmike_scan", K::Sync, [](AppHandle&, const CommandCall&) { return speechmike::scan(speechmike::system_hid()); }},
      {"speechmike_connect", K::Sync, speechmike_connect},
      {"speechmike_disconnect", K::Sync, [](AppHandle&, const CommandCall&) { return speechmike::disconnect(); }},
      {"speechmike_set_led", K::Sync, speechmike_set_led},
      {"speechmike_is_connected", K::Sync, [](AppHandle&, const CommandCall&) { return speechmike::is_connected(); }},
      {"speechmike_get_device", K::Sync, [](AppHandle&, const CommandCall&) { return speechmike::get_device(); }},
  };
}

}  // namespace

// Built on the first call and kept until the program ends. The language makes that first build
// happen once even when threads race for it, and the entries stay put afterwards, which the
// pointers held by invoke_handler depend on.
const std::vector<CommandEntry>& command_table() {
  static const std::vector<CommandEntry> table = make_table();
  return table;
}

// The return value says only whether the name was known. A command that fails still gives true,
// with its error carried by the CommandResult; on false the call has not been answered.
bool invoke_handler(AppHandle& app, CommandCall& call) {
  static const std::map<std::string_view, const CommandEntry*> by_name = [] {
    std::map<std::string_view, const CommandEntry*> m;
    // Keys and values both refer into the static table, so no name is copied. If two rows had the
    // same name, the later one would win.
    for (const auto& e : command_table()) m[e.name] = &e;
    return m;
  }();
  auto it = by_name.find(call.name);
  if (it == by_name.end()) return false;
  const CommandEntry* entry = it->second;
  // The answer is given before this returns, so a slow Sync body holds up the main thread for its
  // whole run.
  if (entry->kind == CommandKind::Sync) {
    call.respond(entry->body(app, call));
    return true;
  }
  // The task owns the call; the page's promise stays pending until it answers.
  auto task = [&app, entry, call]() { call.respond(entry->body(app, call)); };
  // Sync has already returned, so the else branch means Async; a further kind would land there
  // too. The task has its own copy of the call but only a reference to `app`, which must outlive
  // it.
  if (entry->kind == CommandKind::Blocking)
    app.spawn_blocking(std::move(task));
  else
    app.spawn(std::move(task));
  return true;
}

}  // namespace vq

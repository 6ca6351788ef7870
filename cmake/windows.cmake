# The Windows build (`windows` preset: mingw-w64, static runtime; the tests run under wine).
#
# It builds what does not need the web view: the configuration, the framework's portable core,
# the shell's pure parts, the SpeechMike report logic, the Win32 implementations of the OS seams
# and the application's start below the web view (framework/src/win32_app.h), each with its tests. The web-view host is not built here (its SDK is not to be had on
# this machine), so no program that shows windows comes out of it.
#
# Source lists name the same files as the folders' own CMakeLists.txt; a file listed here must
# compile for both systems.

set(VQ_MINGW_PREFIX "/opt/velquist-mingw" CACHE PATH "Where scripts/windows-deps.sh installed the cross-built libraries")
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# Unicode Win32 calls (the W functions) and no min/max macros over std::min/std::max.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
set(VQ_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
file(MAKE_DIRECTORY "${VQ_GENERATED_DIR}")

# nlohmann-json is header-only: Debian's copy, with only its own folder on the include path (the
# host's /usr/include must never be searched by the cross compiler).
set(_vq_host_headers "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${_vq_host_headers}")
if(NOT EXISTS "${_vq_host_headers}/nlohmann")
  file(CREATE_LINK /usr/include/nlohmann "${_vq_host_headers}/nlohmann" SYMBOLIC)
endif()
add_library(vq_nlohmann_json INTERFACE)
target_include_directories(vq_nlohmann_json SYSTEM INTERFACE "${_vq_host_headers}")
add_library(nlohmann_json::nlohmann_json ALIAS vq_nlohmann_json)

# libsodium, cross-built from Debian's source package (scripts/windows-deps.sh).
if(NOT EXISTS "${VQ_MINGW_PREFIX}/lib/libsodium.a")
  message(FATAL_ERROR "libsodium for mingw-w64 not found under ${VQ_MINGW_PREFIX}: run scripts/windows-deps.sh")
endif()
add_library(vq_sodium STATIC IMPORTED)
set_target_properties(vq_sodium PROPERTIES IMPORTED_LOCATION "${VQ_MINGW_PREFIX}/lib/libsodium.a"
                                           INTERFACE_INCLUDE_DIRECTORIES "${VQ_MINGW_PREFIX}/include"
                                           INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
                                           INTERFACE_LINK_LIBRARIES advapi32)
add_library(PkgConfig::SODIUM ALIAS vq_sodium)
# hidapi's Windows back end, from the same script; the system's HID and device-manager DLLs.
add_library(vq_hidapi STATIC IMPORTED)
set_target_properties(vq_hidapi PROPERTIES IMPORTED_LOCATION "${VQ_MINGW_PREFIX}/lib/libhidapi.a"
                                           INTERFACE_INCLUDE_DIRECTORIES "${VQ_MINGW_PREFIX}/include"
                                           INTERFACE_LINK_LIBRARIES "cfgmgr32;setupapi;hid")

# libcurl with Schannel (the system's certificate store), from the same script; linked
# statically (framework/src/os/curl_linked.cpp says why).
if(NOT EXISTS "${VQ_MINGW_PREFIX}/lib/libcurl.a")
  message(FATAL_ERROR "libcurl for mingw-w64 not found under ${VQ_MINGW_PREFIX}: run scripts/windows-deps.sh")
endif()
add_library(vq_libcurl STATIC IMPORTED)
set_target_properties(vq_libcurl PROPERTIES IMPORTED_LOCATION "${VQ_MINGW_PREFIX}/lib/libcurl.a"
                                            INTERFACE_INCLUDE_DIRECTORIES "${VQ_MINGW_PREFIX}/include"
                                            INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
                                            INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;bcrypt;advapi32;winmm")

find_package(Threads REQUIRED)

if(VQ_BUILD_TESTS)
  enable_testing()
  # GoogleTest from Debian's sources, built with the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  # One ctest entry per test program: listing the tests would start wine once more per program
  # at build time. The programs print every test they run. The limit is for a hung program: a
  # whole program under wine took 72-131 s quiet, several times that beside a load on every core.
  function(vq_windows_test target)
    add_test(NAME ${target} COMMAND ${target} --gtest_color=no)
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "WINEDEBUG=-all" TIMEOUT 1500)
  endfunction()
endif()

# The page scripts are embedded by the framework's generator, built for this machine.
find_program(VQ_HOST_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
find_program(VQ_HOST_PKG_CONFIG pkg-config REQUIRED NO_CMAKE_FIND_ROOT_PATH)
execute_process(COMMAND "${VQ_HOST_PKG_CONFIG}" --cflags --libs libbrotlienc OUTPUT_VARIABLE _vq_brotli
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(_vq_brotli UNIX_COMMAND "${_vq_brotli}")
set(_vq_embed "${CMAKE_BINARY_DIR}/host/vq_embed")
add_custom_command(OUTPUT "${_vq_embed}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/host"
  COMMAND "${VQ_HOST_CXX}" -std=c++20 -O1 "${PROJECT_SOURCE_DIR}/framework/tools/embed.cpp" -o "${_vq_embed}" ${_vq_brotli}
  DEPENDS "${PROJECT_SOURCE_DIR}/framework/tools/embed.cpp"
  COMMENT "Building the page-script generator for this machine")
set(_vq_js "${PROJECT_SOURCE_DIR}/framework/js")
set(_vq_scripts_cpp "${VQ_GENERATED_DIR}/page_scripts.cpp")
add_custom_command(OUTPUT "${_vq_scripts_cpp}"
  COMMAND "${_vq_embed}" scripts "${_vq_scripts_cpp}" "core=${_vq_js}/core.js" clipboard "fetch=${_vq_js}/fetch.js"
          dialog global-shortcut notification process store updater
  DEPENDS "${_vq_embed}" "${_vq_js}/core.js" "${_vq_js}/fetch.js"
  COMMENT "Embedding page scripts")
add_library(vq_page_scripts STATIC "${_vq_scripts_cpp}")
target_include_directories(vq_page_scripts PRIVATE "${PROJECT_SOURCE_DIR}/config/include")
target_link_libraries(vq_page_scripts PRIVATE nlohmann_json::nlohmann_json)

# The configuration: the folder's own list.
add_subdirectory(config)
if(VQ_BUILD_TESTS)
  vq_windows_test(vq_config_tests)
endif()

set(_fw "${PROJECT_SOURCE_DIR}/framework")
add_library(vq_framework_private INTERFACE)
target_include_directories(vq_framework_private INTERFACE "${_fw}/src")

# The framework's portable core.
add_library(vq_framework_core STATIC
  ${_fw}/src/command.cpp ${_fw}/src/command_args.cpp ${_fw}/src/shortcuts.cpp ${_fw}/src/base64.cpp
  ${_fw}/src/answer_stream.cpp ${_fw}/src/event_script.cpp ${_fw}/src/store_cache.cpp ${_fw}/src/worker_pool.cpp ${_fw}/src/fatal.cpp
  ${_fw}/src/os/private_files.cpp ${_fw}/src/os/win32_private_files.cpp ${_fw}/src/os/win32_memory.cpp ${_fw}/src/os/win32_text.cpp
  ${_fw}/src/os/file_error_text.cpp ${_fw}/src/os/web_address.cpp ${_fw}/src/os/paste_target.cpp
  ${_fw}/src/os/system_proxy.cpp)
target_include_directories(vq_framework_core PUBLIC "${_fw}/include")
target_link_libraries(vq_framework_core PRIVATE vq_framework_private
                                        PUBLIC vq_config nlohmann_json::nlohmann_json vq_sodium Threads::Threads)

# The native HTTP client behind the fetch bridge, over the linked libcurl's table.
add_library(vq_curl STATIC ${_fw}/src/os/curl_linked.cpp)
target_link_libraries(vq_curl PUBLIC vq_framework_core vq_libcurl)
# On Windows it takes the user's proxy settings (WinHTTP's reading and discovery of them).
add_library(vq_http_client STATIC ${_fw}/src/http_client.cpp ${_fw}/src/os/win32_proxy.cpp)
target_link_libraries(vq_http_client PRIVATE vq_framework_private PUBLIC vq_framework_core vq_curl vq_sodium winhttp)

# The Win32 seams.
add_library(vq_framework_win32 STATIC
  ${_fw}/src/os/win32_screen.cpp ${_fw}/src/os/win32_input.cpp ${_fw}/src/os/win32_raw_keys.cpp
  ${_fw}/src/os/win32_hotkeys.cpp ${_fw}/src/os/win32_monitors.cpp ${_fw}/src/os/win32_protect.cpp
  ${_fw}/src/os/win32_paths.cpp ${_fw}/src/os/win32_browser.cpp ${_fw}/src/os/win32_clipboard.cpp
  ${_fw}/src/os/system_shortcuts.cpp ${_fw}/src/os/win32_tray.cpp ${_fw}/src/os/win32_focus.cpp
  ${_fw}/src/win32_app.cpp)
target_link_libraries(vq_framework_win32 PRIVATE vq_framework_private
                                         PUBLIC vq_framework_core user32 gdi32 crypt32 advapi32 shell32 ole32)

# The shell's pure parts and the SpeechMike report logic.
set(_sh "${PROJECT_SOURCE_DIR}/shell")
add_library(vq_shell_portable STATIC
  ${_sh}/src/windows/placement.cpp ${_sh}/src/windows/window_table.cpp ${_sh}/src/transfer/transfer.cpp
  ${_sh}/src/checkup/csv_reader.cpp ${_sh}/src/checkup/csv_pieces.cpp
  ${_sh}/src/checkup/decode.cpp ${_sh}/src/checkup/checkup_csv.cpp ${_sh}/src/ocr_debug/ocr_debug.cpp
  ${_sh}/src/updater/manifest.cpp ${_sh}/src/updater/minisign.cpp ${_sh}/src/updater/progress.cpp
  ${_sh}/src/updater/installer.cpp ${_sh}/src/updater/release_comment.cpp)
target_include_directories(vq_shell_portable PUBLIC "${_sh}/src")
target_link_libraries(vq_shell_portable PUBLIC vq_framework_core vq_sodium)

# The SpeechMike driver and its reader thread over hidapi's Windows back end. The tests drive it
# through the recording HID fake; hidapi itself is not started under wine, whose hid.dll lacks
# functions hidapi looks up when it starts.
set(_dev "${PROJECT_SOURCE_DIR}/devices")
add_library(vq_speechmike STATIC ${_dev}/src/speechmike/reports.cpp ${_dev}/src/speechmike/driver.cpp
                                 ${_dev}/src/speechmike/hid_hidapi.cpp)
target_include_directories(vq_speechmike PUBLIC "${_dev}/src")
target_link_libraries(vq_speechmike PUBLIC vq_framework_core vq_hidapi Threads::Threads)

# The Right Ctrl push-to-talk hook over the low-level keyboard hook of the Win32 seams.
add_library(vq_rctrl_hook STATIC ${_dev}/src/rctrl_hook/rctrl_hook.cpp)
target_include_directories(vq_rctrl_hook PUBLIC "${_dev}/src")
target_link_libraries(vq_rctrl_hook PUBLIC vq_framework_win32 Threads::Threads)

if(VQ_BUILD_TESTS)
  add_executable(vq_framework_tests ${_fw}/tests/base64_test.cpp ${_fw}/tests/command_args_test.cpp
                                    ${_fw}/tests/store_cache_test.cpp ${_fw}/tests/worker_pool_test.cpp
                                    ${_fw}/tests/answer_stream_test.cpp ${_fw}/tests/shortcuts_test.cpp
                                    ${_fw}/tests/paste_target_test.cpp ${_fw}/tests/system_proxy_test.cpp
                                    ${_fw}/tests/app_handle_test.cpp)
  target_link_libraries(vq_framework_tests PRIVATE vq_framework_private vq_framework_core GTest::gtest_main)
  vq_windows_test(vq_framework_tests)

  # Against a loopback server of the test's own (Winsock under wine).
  add_executable(vq_http_client_tests ${_fw}/tests/http_client_test.cpp)
  target_link_libraries(vq_http_client_tests PRIVATE vq_framework_private vq_http_client GTest::gtest_main ws2_32)
  vq_windows_test(vq_http_client_tests)

  add_executable(vq_win32_tests ${_fw}/tests/win32_seams_test.cpp ${_fw}/tests/win32_keys_test.cpp
                                ${_fw}/tests/win32_text_test.cpp ${_fw}/tests/win32_tray_test.cpp)
  target_link_libraries(vq_win32_tests PRIVATE vq_framework_private vq_framework_win32 GTest::gtest_main)
  # The system's texts under a Japanese Windows: the same program in a Japanese locale.
  add_test(NAME vq_win32_tests COMMAND vq_win32_tests --gtest_color=no --gtest_filter=-*.UnderAJapaneseLocale*)
  add_test(NAME vq_win32_tests_japanese COMMAND vq_win32_tests --gtest_color=no --gtest_filter=*.UnderAJapaneseLocale*)
  set_tests_properties(vq_win32_tests PROPERTIES ENVIRONMENT "WINEDEBUG=-all" TIMEOUT 1500)
  set_tests_properties(vq_win32_tests_japanese PROPERTIES ENVIRONMENT "WINEDEBUG=-all;LANG=ja_JP.UTF-8;LC_ALL=ja_JP.UTF-8"
                                                          TIMEOUT 1500)

  # The native side's start, in a program of its own: it must begin DPI unaware.
  add_executable(vq_win32_start_tests ${_fw}/tests/win32_start_test.cpp)
  target_link_libraries(vq_win32_start_tests PRIVATE vq_framework_private vq_framework_win32 vq_shell_portable
                                                     GTest::gtest_main)
  vq_windows_test(vq_win32_start_tests)
  # The programs run side by side (scripts/test.sh), on one X display and one wine server. These
  # take what there is one of there: the screen's pixels, the global hotkeys, the focus and the
  # clipboard; they take turns.
  set_tests_properties(vq_win32_tests vq_win32_tests_japanese vq_win32_start_tests PROPERTIES RESOURCE_LOCK wine_desktop)

  add_executable(vq_shell_portable_tests ${_sh}/tests/placement_test.cpp ${_sh}/tests/transfer_test.cpp ${_sh}/tests/csv_reader_test.cpp
                                         ${_sh}/tests/csv_pieces_test.cpp ${_sh}/tests/text_decode_test.cpp
                                         ${_sh}/tests/updater/manifest_test.cpp ${_sh}/tests/checkup_csv_paths_test.cpp
                                         ${_sh}/tests/ocr_debug_test.cpp ${_sh}/tests/updater/installer_win32_test.cpp
                                         ${_dev}/tests/speechmike_reports_test.cpp ${_dev}/tests/speechmike_driver_test.cpp
                                         ${_dev}/tests/rctrl_hook_test.cpp)
  target_link_libraries(vq_shell_portable_tests PRIVATE vq_shell_portable vq_speechmike vq_rctrl_hook GTest::gtest_main
                                                        GTest::gmock)
  vq_windows_test(vq_shell_portable_tests)
  # A wine prefix, and so a wine server, of its own: its checkup reader tests start some 11,000
  # threads, each a round trip to the server, and beside them the programs on the shared server
  # took four to ten times as long. Wine makes the prefix at the program's first start.
  set_tests_properties(vq_shell_portable_tests PROPERTIES
                       ENVIRONMENT "WINEDEBUG=-all;WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix-threads")
endif()

# ---- The shell's native side: the dispatcher and its native commands, the set-up and window-event
# hooks, the hotkey handlers and tray set-up, the windows and panels, the mini float, the capture,
# save_text_file and the updater's check and download; the same sources as on Linux, over the
# Win32 seams. `vq_shell` is what a Windows program links (with a host of the web views).
# libpng from scripts/windows-deps.sh, over Debian's zlib for mingw-w64 (the sysroot's libz.a).
if(NOT EXISTS "${VQ_MINGW_PREFIX}/lib/libpng16.a")
  message(FATAL_ERROR "libpng for mingw-w64 not found under ${VQ_MINGW_PREFIX}: run scripts/windows-deps.sh")
endif()
add_library(vq_png STATIC IMPORTED)
set_target_properties(vq_png PROPERTIES IMPORTED_LOCATION "${VQ_MINGW_PREFIX}/lib/libpng16.a"
                                        INTERFACE_INCLUDE_DIRECTORIES "${VQ_MINGW_PREFIX}/include"
                                        INTERFACE_LINK_LIBRARIES z)
# Image files for the tray (libpng).
add_library(vq_image STATIC ${_fw}/src/os/win32_image.cpp)
target_link_libraries(vq_image PUBLIC vq_framework_core vq_png)
# The updater's build-time settings: no test CA on Windows (the system's certificate store).
file(CONFIGURE OUTPUT "${VQ_GENERATED_DIR}/shell/updater_ca.h" CONTENT [[
#pragma once
// Generated by CMake from the build settings; not edited by hand.
namespace vq::build {
inline constexpr const char* kUpdaterTestCaFile = "";
}  // namespace vq::build
]])
# The tray image beside the programs (icons/icon.png, as in an installed copy) and built in.
configure_file("${_sh}/icons/icon.png" "${CMAKE_BINARY_DIR}/icons/icon.png" COPYONLY)
include("${PROJECT_SOURCE_DIR}/cmake/tray-icon.cmake")
vq_embed_tray_icon("${_sh}/icons/icon.png" "${VQ_GENERATED_DIR}/tray_icon_png.cpp")
add_library(vq_shell STATIC
  ${_sh}/src/commands/dispatcher.cpp ${_sh}/src/hooks.cpp ${_sh}/src/windows/windows.cpp
  ${_sh}/src/capture/capture.cpp ${_sh}/src/files/save_text_file.cpp ${_sh}/src/hotkeys/hotkeys.cpp
  "${VQ_GENERATED_DIR}/tray_icon_png.cpp" ${_sh}/src/updater/http.cpp ${_sh}/src/updater/updater.cpp)
target_include_directories(vq_shell PUBLIC "${_sh}/src" PRIVATE "${VQ_GENERATED_DIR}")
target_link_libraries(vq_shell PUBLIC vq_shell_portable vq_framework_win32 vq_http_client vq_curl vq_image vq_speechmike
                                      vq_rctrl_hook vq_png)

if(VQ_BUILD_TESTS)
  # The shell's own tests, as on Linux, over the recording application (vq/framework/testing/fake_app.h).
  # The updater's and save_text_file's own tests drive POSIX tools and limits (minisign,
  # setrlimit, file modes) and stay on Linux; save_text_file's Windows paths have a test here.
  add_executable(vq_shell_tests ${_sh}/tests/dispatcher_test.cpp ${_sh}/tests/windows_test.cpp
                                ${_sh}/tests/capture_test.cpp ${_sh}/tests/hotkeys_test.cpp
                                ${_sh}/tests/save_text_file_win32_test.cpp)
  target_link_libraries(vq_shell_tests PRIVATE vq_shell GTest::gtest_main GTest::gmock)
  # One folder below the program's place, as on Linux: the tray test finds icons/ beside it.
  set_target_properties(vq_shell_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/shell")
  vq_windows_test(vq_shell_tests)
endif()
# ---- end of the shell's native side

# ---- The web-view host (WebView2) and the program ----------------------------------------------
# The WebView2 SDK as scripts/windows-deps.sh restored it from NuGet (the version pinned in
# cmake/webview2/webview2-sdk.csproj): its headers, and WebView2Loader.dll, which the program
# loads from beside itself.
file(STRINGS "${PROJECT_SOURCE_DIR}/cmake/webview2/webview2-sdk.csproj" _vq_wv2_pin REGEX "Microsoft.Web.WebView2")
string(REGEX REPLACE ".*Version=\"\\[([^]]*)\\]\".*" "\\1" VQ_WEBVIEW2_VERSION "${_vq_wv2_pin}")
set(VQ_WEBVIEW2_DIR "${VQ_MINGW_PREFIX}/nuget/microsoft.web.webview2/${VQ_WEBVIEW2_VERSION}")
if(NOT EXISTS "${VQ_WEBVIEW2_DIR}/build/native/include/WebView2.h")
  message(FATAL_ERROR "WebView2 SDK ${VQ_WEBVIEW2_VERSION} not found under ${VQ_WEBVIEW2_DIR}: run scripts/windows-deps.sh (needs dotnet)")
endif()
set(VQ_WEBVIEW2_LOADER "${VQ_WEBVIEW2_DIR}/build/native/x64/WebView2Loader.dll")
add_library(vq_webview2_sdk INTERFACE)
# Our own header for the one name mingw-w64 spells differently (EventToken.h), then the SDK's.
target_include_directories(vq_webview2_sdk SYSTEM INTERFACE "${_fw}/src/os/webview2_compat"
                                                         "${VQ_WEBVIEW2_DIR}/build/native/include")
# Brotli's decoder (the embedded front end's files), from the same script.
if(NOT EXISTS "${VQ_MINGW_PREFIX}/lib/libbrotlidec.a")
  message(FATAL_ERROR "Brotli's decoder for mingw-w64 not found under ${VQ_MINGW_PREFIX}: run scripts/windows-deps.sh")
endif()
add_library(vq_brotlidec STATIC IMPORTED)
set_target_properties(vq_brotlidec PROPERTIES IMPORTED_LOCATION "${VQ_MINGW_PREFIX}/lib/libbrotlidec.a"
                                              INTERFACE_INCLUDE_DIRECTORIES "${VQ_MINGW_PREFIX}/include")

add_library(vq_webview2_app STATIC ${_fw}/src/webview2_app.cpp ${_fw}/src/webview2_commands.cpp ${_fw}/src/assets.cpp
                                   ${_fw}/src/bridge_message.cpp ${_fw}/src/portable_plugins.cpp ${_fw}/src/win32_program.cpp)
target_link_libraries(vq_webview2_app PRIVATE vq_framework_private
                                      PUBLIC vq_framework_win32 vq_http_client vq_webview2_sdk vq_brotlidec comdlg32 shlwapi
                                             ole32)

# The front end, bundled by Vite into this build tree and compressed into the program by the
# framework's generator, as in the Linux build (cmake/web.cmake).
set(_vq_web "${PROJECT_SOURCE_DIR}/web")
set(_vq_web_dist "${CMAKE_BINARY_DIR}/web-dist")
file(GLOB_RECURSE _vq_web_sources CONFIGURE_DEPENDS
  "${_vq_web}/platform/*" "${_vq_web}/authoring/*" "${_vq_web}/panels/*" "${_vq_web}/aggregation/*"
  "${_vq_web}/public/*" "${_vq_web}/index.html" "${_vq_web}/window.html" "${_vq_web}/package.json" "${_vq_web}/vite.config.*"
  "${_vq_web}/tsconfig*.json" "${_vq_web}/scripts/first-screen*")
list(FILTER _vq_web_sources EXCLUDE REGEX "\\.test\\.tsx?$")
find_program(VQ_NPM npm REQUIRED NO_CMAKE_FIND_ROOT_PATH)
add_custom_command(
  OUTPUT "${VQ_GENERATED_DIR}/web.stamp"
  COMMAND "${VQ_NPM}" run --silent bundle -- --outDir "${_vq_web_dist}" --emptyOutDir
  COMMAND "${CMAKE_COMMAND}" -E touch "${VQ_GENERATED_DIR}/web.stamp"
  WORKING_DIRECTORY "${_vq_web}"
  DEPENDS ${_vq_web_sources}
  COMMENT "Building the front end")
add_custom_command(
  OUTPUT "${VQ_GENERATED_DIR}/embedded_assets.cpp"
  COMMAND "${_vq_embed}" assets "${_vq_web_dist}" "${VQ_GENERATED_DIR}/embedded_assets.cpp" > "${VQ_GENERATED_DIR}/embedded_sizes.tsv"
  DEPENDS "${_vq_embed}" "${VQ_GENERATED_DIR}/web.stamp"
  COMMENT "Compressing the front end into the program")
add_library(vq_front_end STATIC "${VQ_GENERATED_DIR}/embedded_assets.cpp")
target_link_libraries(vq_front_end PUBLIC vq_config)

# velquist.exe, a GUI-subsystem program, with WebView2Loader.dll copied beside it in this build
# tree (build/windows/velquist.exe and build/windows/WebView2Loader.dll).
add_executable(velquist WIN32 ${_sh}/src/win32_main.cpp)
target_link_libraries(velquist PRIVATE vq_webview2_app vq_shell vq_front_end)
add_custom_command(TARGET velquist POST_BUILD
  COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${VQ_WEBVIEW2_LOADER}" "$<TARGET_FILE_DIR:velquist>/WebView2Loader.dll")
if(VQ_BUILD_TESTS)
  # The real program, started without the WebView2 runtime (wine has none) and without its loader.
  add_executable(vq_program_start_tests ${_sh}/tests/win32_program_start_test.cpp)
  target_compile_definitions(vq_program_start_tests PRIVATE "VQ_PROGRAM_PATH=\"$<TARGET_FILE:velquist>\"")
  target_link_libraries(vq_program_start_tests PRIVATE GTest::gtest_main)
  add_dependencies(vq_program_start_tests velquist)
  vq_windows_test(vq_program_start_tests)
endif()
if(VQ_BUILD_TESTS)
  # The host over a recording stand-in of WebView2, whose unused methods are generated from the
  # SDK's header (framework/tools/webview2_stubs.cpp) into this build tree.
  set(_vq_wv2_stubs_tool "${CMAKE_BINARY_DIR}/host/vq_webview2_stubs")
  add_custom_command(OUTPUT "${_vq_wv2_stubs_tool}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/host"
    COMMAND "${VQ_HOST_CXX}" -std=c++20 -O1 "${_fw}/tools/webview2_stubs.cpp" -o "${_vq_wv2_stubs_tool}"
    DEPENDS "${_fw}/tools/webview2_stubs.cpp")
  add_custom_command(OUTPUT "${VQ_GENERATED_DIR}/webview2_stubs.h"
    COMMAND "${_vq_wv2_stubs_tool}" "${VQ_WEBVIEW2_DIR}/build/native/include/WebView2.h" "${VQ_GENERATED_DIR}/webview2_stubs.h"
            ICoreWebView2Environment ICoreWebView2Controller2 ICoreWebView2 ICoreWebView2WebMessageReceivedEventArgs
            ICoreWebView2NavigationStartingEventArgs ICoreWebView2NewWindowRequestedEventArgs
            ICoreWebView2PermissionRequestedEventArgs ICoreWebView2WebResourceRequestedEventArgs
            ICoreWebView2WebResourceRequest ICoreWebView2WebResourceResponse ICoreWebView2Deferral
    DEPENDS "${_vq_wv2_stubs_tool}" "${VQ_WEBVIEW2_DIR}/build/native/include/WebView2.h"
    COMMENT "Generating the web view's stand-in bases")
  # A small front end of the tests' own, compressed as the program's is.
  set(_vq_test_front_end "${_fw}/tests/fixtures/front-end")
  add_custom_command(OUTPUT "${VQ_GENERATED_DIR}/webview2_test_assets.cpp"
    COMMAND "${_vq_embed}" assets "${_vq_test_front_end}" "${VQ_GENERATED_DIR}/webview2_test_assets.cpp" > "${VQ_GENERATED_DIR}/webview2_test_assets.tsv"
    DEPENDS "${_vq_embed}" "${_vq_test_front_end}/index.html" "${_vq_test_front_end}/assets/app.js"
    COMMENT "Compressing the host tests' front end")
  add_executable(vq_webview2_host_tests ${_fw}/tests/webview2_host_test.cpp "${VQ_GENERATED_DIR}/webview2_stubs.h"
                                        "${VQ_GENERATED_DIR}/webview2_test_assets.cpp")
  target_include_directories(vq_webview2_host_tests PRIVATE "${VQ_GENERATED_DIR}")
  target_link_libraries(vq_webview2_host_tests PRIVATE vq_framework_private vq_webview2_app GTest::gtest_main)
  vq_windows_test(vq_webview2_host_tests)
  set_tests_properties(vq_webview2_host_tests PROPERTIES RESOURCE_LOCK wine_desktop)
endif()
# ---- end of the web-view host -------------------------------------------------------------------

# The per-user installer, the update road and their tests.
include("${PROJECT_SOURCE_DIR}/cmake/windows-installer.cmake")

if(VQ_BUILD_TESTS)
  include("${PROJECT_SOURCE_DIR}/cmake/unit-tests.cmake")
  vq_collect_unit_tests("${PROJECT_SOURCE_DIR}" _unit_tests)
  vq_lighten_unit_tests("${_unit_tests}")
endif()

# The per-user installer (shell/installer/velquist.nsi, Debian's makensis) and its tests under
# wine. Included by cmake/windows.cmake, after the program (velquist) and the shell (vq_shell).
find_program(VQ_MAKENSIS makensis NO_CMAKE_FIND_ROOT_PATH)
set(VQ_NSIS_SCRIPT "${_sh}/installer/velquist.nsi")

# vq_nsis_installer(OUTPUT VERSION PROGRAM LOADER DEPENDS...): one installer package.
function(vq_nsis_installer output version program loader)
  add_custom_command(OUTPUT "${output}"
    COMMAND "${VQ_MAKENSIS}" -V2 -WX "-DVQ_VERSION=${version}" "-DVQ_PROGRAM=${program}" "-DVQ_LOADER=${loader}"
            "-DVQ_OUTFILE=${output}" "${VQ_NSIS_SCRIPT}"
    DEPENDS "${VQ_NSIS_SCRIPT}" ${ARGN}
    COMMENT "Building the installer ${output}")
endfunction()

# The release's package: the program and the loader the build copies beside it.
if(TARGET velquist AND VQ_MAKENSIS)
  set(VQ_INSTALLER_PACKAGE "${CMAKE_BINARY_DIR}/velquist-${PROJECT_VERSION}-setup.exe")
  vq_nsis_installer("${VQ_INSTALLER_PACKAGE}" ${PROJECT_VERSION} "$<TARGET_FILE:velquist>"
                    "$<TARGET_FILE_DIR:velquist>/WebView2Loader.dll" velquist)
  add_custom_target(vq_installer ALL DEPENDS "${VQ_INSTALLER_PACKAGE}")
elseif(NOT VQ_MAKENSIS)
  message(STATUS "makensis not found: no installer package (scripts/install-deps.sh installs nsis)")
endif()

if(VQ_BUILD_TESTS AND VQ_MAKENSIS)
  # A stand-in of the program in two versions, the installed one and the one its update brings,
  # each with a stand-in of the loader of its own, so that a replaced file can be told apart.
  set(_installer_dir "${CMAKE_BINARY_DIR}/installer-test")
  file(MAKE_DIRECTORY "${_installer_dir}" "${_installer_dir}/real")
  execute_process(COMMAND base64 -w0 "${PROJECT_SOURCE_DIR}/e2e/fixtures/updater-test-key/minisign.pub"
                  OUTPUT_VARIABLE _test_pubkey OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  foreach(_v IN ITEMS 0.5.1 0.6.0)
    string(REPLACE "." "_" _id "${_v}")
    add_executable(vq_standin_${_id} WIN32 ${_sh}/tests/installer/standin_program.cpp)
    target_compile_definitions(vq_standin_${_id} PRIVATE "VQ_STANDIN_VERSION=\"${_v}\""
                                                         "VQ_STANDIN_PUBKEY_B64=\"${_test_pubkey}\"")
    target_link_libraries(vq_standin_${_id} PRIVATE vq_shell)
    file(WRITE "${_installer_dir}/WebView2Loader-${_v}.dll" "stand-in of the web-view loader ${_v}\n")
    vq_nsis_installer("${_installer_dir}/velquist-${_v}-setup.exe" ${_v} "$<TARGET_FILE:vq_standin_${_id}>"
                      "${_installer_dir}/WebView2Loader-${_v}.dll" vq_standin_${_id})
  endforeach()
  # The newer one signed as a release is (scripts/sign-release.sh), with the test-only key.
  set(_new "${_installer_dir}/velquist-0.6.0-setup.exe")
  add_custom_command(OUTPUT "${_new}.minisig"
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/sign-release.sh" "${PROJECT_SOURCE_DIR}/e2e/fixtures/updater-test-key/minisign.key"
            "${_new}" 0.6.0 > /dev/null 2>&1
    DEPENDS "${_new}" "${PROJECT_SOURCE_DIR}/scripts/sign-release.sh"
    COMMENT "Signing the test installer")
  # The same version around the real program and its loader, signed the same way (a folder of its
  # own: the signed comment names the file).
  set(_real "${_installer_dir}/real/velquist-0.6.0-setup.exe")
  vq_nsis_installer("${_real}" 0.6.0 "$<TARGET_FILE:velquist>" "$<TARGET_FILE_DIR:velquist>/WebView2Loader.dll" velquist)
  add_custom_command(OUTPUT "${_real}.minisig"
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/sign-release.sh" "${PROJECT_SOURCE_DIR}/e2e/fixtures/updater-test-key/minisign.key"
            "${_real}" 0.6.0 > /dev/null 2>&1
    DEPENDS "${_real}" "${PROJECT_SOURCE_DIR}/scripts/sign-release.sh"
    COMMENT "Signing the test installer of the real program")
  add_custom_target(vq_installer_test_packages ALL
    DEPENDS "${_installer_dir}/velquist-0.5.1-setup.exe" "${_new}" "${_new}.minisig" "${_real}" "${_real}.minisig")

  add_executable(vq_installer_tests ${_sh}/tests/installer/installer_test.cpp)
  target_compile_definitions(vq_installer_tests PRIVATE
    "VQ_INSTALLER_OLD=\"${_installer_dir}/velquist-0.5.1-setup.exe\"" "VQ_INSTALLER_NEW=\"${_new}\""
    "VQ_INSTALLER_NEW_SIG=\"${_new}.minisig\"" "VQ_STANDIN_OLD=\"$<TARGET_FILE:vq_standin_0_5_1>\""
    "VQ_STANDIN_NEW=\"$<TARGET_FILE:vq_standin_0_6_0>\"" "VQ_LOADER_OLD=\"${_installer_dir}/WebView2Loader-0.5.1.dll\""
    "VQ_LOADER_NEW=\"${_installer_dir}/WebView2Loader-0.6.0.dll\"" "VQ_INSTALLER_REAL=\"${_real}\""
    "VQ_INSTALLER_REAL_SIG=\"${_real}.minisig\"" "VQ_PROGRAM=\"$<TARGET_FILE:velquist>\""
    "VQ_PROGRAM_LOADER=\"$<TARGET_FILE_DIR:velquist>/WebView2Loader.dll\"")
  target_link_libraries(vq_installer_tests PRIVATE vq_framework_core GTest::gtest_main shell32 ole32 advapi32)
  add_dependencies(vq_installer_tests vq_installer_test_packages)
  vq_windows_test(vq_installer_tests)
  # The hand-over shows the installer's progress window, which may take the focus.
  set_tests_properties(vq_installer_tests PROPERTIES RESOURCE_LOCK wine_desktop)
endif()

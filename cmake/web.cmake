# The front end is built by Vite into the build tree, then compressed into the program.
set(VQ_WEB_DIR "${PROJECT_SOURCE_DIR}/web")
set(VQ_WEB_DIST "${CMAKE_BINARY_DIR}/web-dist")
file(GLOB_RECURSE VQ_WEB_SOURCES CONFIGURE_DEPENDS
  "${VQ_WEB_DIR}/platform/*" "${VQ_WEB_DIR}/authoring/*" "${VQ_WEB_DIR}/panels/*" "${VQ_WEB_DIR}/aggregation/*"
  "${VQ_WEB_DIR}/public/*" "${VQ_WEB_DIR}/index.html" "${VQ_WEB_DIR}/window.html" "${VQ_WEB_DIR}/package.json" "${VQ_WEB_DIR}/vite.config.*"
  "${VQ_WEB_DIR}/tsconfig*.json" "${VQ_WEB_DIR}/eslint-rules/shared-parts.json"
  "${VQ_WEB_DIR}/scripts/first-screen*")
list(FILTER VQ_WEB_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$")
find_program(NPM npm REQUIRED)
# The test preset bundles without the type check: the test command type-checks the front end in
# its own layer, beside this build, and a second check here cost the build's longest step.
option(VQ_WEB_TYPECHECK "Type-check the front end (tsc) before bundling it" ON)
if(VQ_WEB_TYPECHECK)
  set(_vq_web_script build)
else()
  set(_vq_web_script bundle)
endif()
# Each build bundles into its own folder, and the test command builds the test and Windows
# presets side by side: Vite's lock against a second build of the same project is bypassed.
add_custom_command(
  OUTPUT "${VQ_GENERATED_DIR}/web.stamp"
  COMMAND "${NPM}" run --silent ${_vq_web_script} -- --outDir "${VQ_WEB_DIST}" --emptyOutDir --bypass-lock
  COMMAND "${CMAKE_COMMAND}" -E touch "${VQ_GENERATED_DIR}/web.stamp"
  WORKING_DIRECTORY "${VQ_WEB_DIR}"
  DEPENDS ${VQ_WEB_SOURCES}
  COMMENT "Building the front end"
  USES_TERMINAL)
add_custom_command(
  OUTPUT "${VQ_GENERATED_DIR}/embedded_assets.cpp" "${VQ_GENERATED_DIR}/embedded_sizes.tsv"
  COMMAND vq_embed assets "${VQ_WEB_DIST}" "${VQ_GENERATED_DIR}/embedded_assets.cpp" > "${VQ_GENERATED_DIR}/embedded_sizes.tsv"
  DEPENDS vq_embed "${VQ_GENERATED_DIR}/web.stamp"
  COMMENT "Compressing the front end into the program")
add_library(vq_front_end STATIC "${VQ_GENERATED_DIR}/embedded_assets.cpp")
target_link_libraries(vq_front_end PUBLIC vq_config)

# What each window loads (brotli, as the program carries it): the main window's sign-in path at
# most 80,000 bytes, every other window at most 110,000 (the template editor with the `yaml`
# package, the boilerplate panel with `@dnd-kit`). The whole front end stays under a guard against
# drift; a change that grows it past the guard has to be seen. `npm run sizes` in web/ shows what
# each chunk and each package or folder in it adds. The template files' worker, which no window
# loads until a file is imported, carries its own copy of the `yaml` package (some 30,000).
set(VQ_FRONT_END_BUDGET_BYTES 352000)
set(VQ_MAIN_WINDOW_BUDGET_BYTES 80000)
set(VQ_WINDOW_BUDGET_BYTES 110000)
if(VQ_BUILD_TESTS)
  add_test(NAME front_end_size_budget
    COMMAND "${CMAKE_COMMAND}" "-DSIZES=${VQ_GENERATED_DIR}/embedded_sizes.tsv" "-DBUDGET=${VQ_FRONT_END_BUDGET_BYTES}"
            "-DMAIN_BUDGET=${VQ_MAIN_WINDOW_BUDGET_BYTES}" "-DWINDOW_BUDGET=${VQ_WINDOW_BUDGET_BYTES}"
            "-DWINDOWS=${VQ_WEB_DIST}/.vite/windows.tsv"
            -P "${PROJECT_SOURCE_DIR}/cmake/front_end_budget.cmake")
endif()

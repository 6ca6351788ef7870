# Fails when a source outside framework/ includes a header of framework/src or framework/tests
# by a path of any form. Run by ctest (shell/CMakeLists.txt) with -DVQ_SOURCE_DIR=<repository>.
set(_found "")
foreach(_folder IN ITEMS shell devices config bench)
  file(GLOB_RECURSE _sources "${VQ_SOURCE_DIR}/${_folder}/*.h" "${VQ_SOURCE_DIR}/${_folder}/*.cpp"
       "${VQ_SOURCE_DIR}/${_folder}/*.inc" "${VQ_SOURCE_DIR}/${_folder}/*.cmake")
  foreach(_source IN LISTS _sources)
    file(STRINGS "${_source}" _lines REGEX "#[ \t]*include[ \t]*[<\"][^>\"]*framework/(src|tests)/")
    foreach(_line IN LISTS _lines)
      file(RELATIVE_PATH _rel "${VQ_SOURCE_DIR}" "${_source}")
      string(APPEND _found "\n  ${_rel}: ${_line}")
    endforeach()
  endforeach()
endforeach()
if(_found)
  message(FATAL_ERROR "private framework headers included outside the framework "
                      "(use include/vq/framework/ instead):${_found}")
endif()

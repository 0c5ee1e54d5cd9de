# yule_staging, the desktop programs' one whole-or-nothing writer: the C++
# library and POSIX files only, defined once here for the main project and for
# the web project (through record_core.cmake), which compiles the recorder's
# core with Emscripten.
add_library(yule_staging STATIC ${CMAKE_CURRENT_LIST_DIR}/staged_output.cpp)
target_include_directories(yule_staging PUBLIC ${YULE_ROOT}/src)
target_link_libraries(yule_staging PUBLIC yule_assets)

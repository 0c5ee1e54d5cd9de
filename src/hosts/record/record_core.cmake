# yule_record_core, the recorder's session and what it needs beyond the C++
# library and POSIX files: defined once here for the main project and for the
# web project (src/hosts/web), which compiles it with Emscripten. It writes
# through the staged writer of hosts/common, which the main project has defined.
if(NOT TARGET yule_staging)
  include(${CMAKE_CURRENT_LIST_DIR}/../common/staging.cmake)
endif()
set(YULE_RECORD_CORE_SOURCES)
foreach(source recorder.cpp sink.cpp gif_sink.cpp gif_writer.cpp gif_optimizer.cpp gif_recode.cpp
    lzw_encoder.cpp scaling.cpp trace.cpp video_parts.cpp)
  list(APPEND YULE_RECORD_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
add_library(yule_record_core STATIC ${YULE_RECORD_CORE_SOURCES})
target_include_directories(yule_record_core PUBLIC ${YULE_ROOT}/src)
target_link_libraries(yule_record_core PUBLIC yule_show yule_assets yule_staging)

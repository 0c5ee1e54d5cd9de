# The language settings and the two libraries every yulecard project builds:
# yule_platform (the emulated PC) and yule_show (the show). The main project,
# the web project (src/hosts/web) and the fuzz project (fuzz/) include this
# file after project(), so each source file is named once, in its own
# folder's CMakeLists.txt. A project adds its own compile options before the
# include (they reach the libraries too) or on the targets afterwards.
get_filename_component(YULE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

option(YULE_WERROR "Treat warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wpedantic)
if(YULE_WERROR)
  add_compile_options(-Werror)
endif()

add_subdirectory(${YULE_ROOT}/src/platform ${CMAKE_BINARY_DIR}/src/platform)

# The show is one library: its parts call each other both ways (the picture
# reads the sequence's file locations), so each folder adds its own sources.
add_library(yule_show STATIC)
target_include_directories(yule_show PUBLIC ${YULE_ROOT}/src)
target_link_libraries(yule_show PUBLIC yule_platform)
foreach(part show greeting picture winter)
  add_subdirectory(${YULE_ROOT}/src/${part} ${CMAKE_BINARY_DIR}/src/${part})
endforeach()

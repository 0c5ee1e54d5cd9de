# The language settings and the libraries every yulecard project builds:
# yule_platform (the emulated PC), yule_assets (making and checking the
# show's files) and yule_show (the show). The main project,
# the web project (src/hosts/web) and the fuzz project (fuzz/) include this
# file after project(), so each source file is named once, in its own
# folder's CMakeLists.txt. A project adds its own compile options before the
# include (they reach the libraries too) or on the targets afterwards.
get_filename_component(YULE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

include(${CMAKE_CURRENT_LIST_DIR}/Libwebp.cmake)

# Where the site will be published (YULE_SITE_URL in the environment, or
# -DYULE_SITE_URL=...), for the links yulecard-make and the page make and the
# card's "Make your own card"; empty: not known, and a link is its fragment
# alone.
set(YULE_SITE_URL "$ENV{YULE_SITE_URL}" CACHE STRING "The address the site is published at")

option(YULE_WERROR "Treat warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wpedantic)
if(YULE_WERROR)
  add_compile_options(-Werror)
  # GCC 12 at -O3 warns inside the standard library's own std::string and
  # std::vector code (its bugs 105329 and 107852): still shown, not an error.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-error=restrict -Wno-error=stringop-overread)
  endif()
endif()

# Link-time optimisation: the show draws pixel by pixel through calls from one
# file to another (the graphics library, the adapter, the BIOS, the files),
# which only the link can inline; it halves the show's compute. Not with the
# sanitizers nor in a Debug build, where the calls are what one steps through.
option(YULE_LTO "Link-time optimisation in optimised builds, where the compiler has it" ON)
if(YULE_LTO AND NOT YULE_SANITIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  include(CheckIPOSupported)
  # Debian's Emscripten has none: its frozen cache lacks the thin-LTO system libraries.
  check_ipo_supported(RESULT yule_lto_supported OUTPUT yule_lto_output LANGUAGES CXX)
  if(yule_lto_supported)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  else()
    message(STATUS "yulecard: the compiler cannot optimise at link time here; built without")
  endif()
endif()

add_subdirectory(${YULE_ROOT}/src/platform ${CMAKE_BINARY_DIR}/src/platform)
add_subdirectory(${YULE_ROOT}/src/assets ${CMAKE_BINARY_DIR}/src/assets)

# The show is one library: its parts call each other both ways (the picture
# reads the sequence's file locations), so each folder adds its own sources.
add_library(yule_show STATIC)
target_include_directories(yule_show PUBLIC ${YULE_ROOT}/src)
target_link_libraries(yule_show PUBLIC yule_platform)
foreach(part show greeting picture winter)
  add_subdirectory(${YULE_ROOT}/src/${part} ${CMAKE_BINARY_DIR}/src/${part})
endforeach()

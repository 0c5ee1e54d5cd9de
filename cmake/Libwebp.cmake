# yule_webp: libwebp 1.2.4 as Debian 12 ships it (third_party/libwebp-1.2.4),
# its decoder and encoder, for a card link's photo. Defined once here for the
# main project and for the web project, before the project's warnings are
# switched on: its code is kept as it came. Built only for a program that
# links it (yulecard-make, the site's program).
enable_language(C)
set(YULE_WEBP_DIR ${CMAKE_CURRENT_LIST_DIR}/../third_party/libwebp-1.2.4)
file(GLOB YULE_WEBP_SOURCES CONFIGURE_DEPENDS
  ${YULE_WEBP_DIR}/src/dec/*.c ${YULE_WEBP_DIR}/src/enc/*.c ${YULE_WEBP_DIR}/src/dsp/*.c
  ${YULE_WEBP_DIR}/src/utils/*.c ${YULE_WEBP_DIR}/sharpyuv/*.c)
add_library(yule_webp STATIC EXCLUDE_FROM_ALL ${YULE_WEBP_SOURCES})
# Its own "src/..." includes, and our settings header (cmake/libwebp) first.
target_include_directories(yule_webp BEFORE PRIVATE ${CMAKE_CURRENT_LIST_DIR}/libwebp)
target_include_directories(yule_webp PUBLIC ${YULE_WEBP_DIR})
target_compile_definitions(yule_webp PRIVATE HAVE_CONFIG_H)
target_compile_options(yule_webp PRIVATE -O2 -w)
set_target_properties(yule_webp PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)

# Stops the build when the card's program holds GPL code, libimagequant's or
# x264's: its symbol map (every function linked), its .js and .wasm and the
# packed card must name none of liq_attr_create and x264_encoder_open_164.
# The maps of the site's programs that link them (the maker's, the video's) must,
# so the check is known to see them.
#   cmake -DCARD=card/yulecard-card.js -DCARD_HTML=yulecard-card.html
#         -DSITE=site/yulecard-maker.js -DVIDEO=site/yulecard-video.js -DSTAMP=file
#         -P check_card_free.cmake
set(libraries libimagequant x264)
set(names liq_attr_create x264_encoder_open_164)
set(programs ${SITE} ${VIDEO})
# The site's maps are taken out of the site's folder, which is served as it is.
get_filename_component(stamp_dir ${STAMP} DIRECTORY)
string(REGEX REPLACE "\\.js$" ".wasm" card_wasm ${CARD})
foreach(library name program IN ZIP_LISTS libraries names programs)
  get_filename_component(program_name ${program} NAME)
  set(site_map ${stamp_dir}/${program_name}.symbols)
  if(EXISTS ${program}.symbols)
    file(RENAME ${program}.symbols ${site_map})
  endif()
  file(STRINGS ${site_map} site_hits REGEX ":${name}$")
  if(NOT site_hits)
    message(FATAL_ERROR "${site_map} names no ${name}: the check cannot see ${library}")
  endif()
  foreach(file ${CARD}.symbols ${CARD} ${card_wasm} ${CARD_HTML})
    file(STRINGS ${file} hits REGEX "${name}")
    if(hits)
      message(FATAL_ERROR "${file} holds ${name}: the card would carry ${library} (GPL)")
    endif()
  endforeach()
endforeach()
file(TOUCH ${STAMP})

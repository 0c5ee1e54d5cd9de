# Stops the build when the card's program holds libimagequant: its symbol map
# (every function linked), its .js and .wasm and the packed card must not name
# liq_attr_create. The map of the site's maker's program must, so the check
# is known to see it.
#   cmake -DCARD=card/yulecard-card.js -DCARD_HTML=yulecard-card.html
#         -DSITE=site/yulecard-maker.js -DSTAMP=file -P check_card_free.cmake
set(name liq_attr_create)
# The site's map is taken out of the site's folder, which is served as it is.
get_filename_component(stamp_dir ${STAMP} DIRECTORY)
get_filename_component(site_name ${SITE} NAME)
set(site_map ${stamp_dir}/${site_name}.symbols)
if(EXISTS ${SITE}.symbols)
  file(RENAME ${SITE}.symbols ${site_map})
endif()
file(STRINGS ${site_map} site_hits REGEX ":${name}$")
if(NOT site_hits)
  message(FATAL_ERROR "${site_map} names no ${name}: the check cannot see libimagequant")
endif()
string(REGEX REPLACE "\\.js$" ".wasm" card_wasm ${CARD})
foreach(file ${CARD}.symbols ${CARD} ${card_wasm} ${CARD_HTML})
  file(STRINGS ${file} hits REGEX "${name}")
  if(hits)
    message(FATAL_ERROR "${file} holds ${name}: the card would carry libimagequant (GPL)")
  endif()
endforeach()
file(TOUCH ${STAMP})

# Stops the build when the card's program holds libimagequant: its symbol map
# (every function linked), its .js and .wasm and the packed card must not name
# liq_attr_create. The site's map must, so the check is known to see it.
#   cmake -DCARD=card/yulecard-card.js -DCARD_HTML=yulecard-card.html
#         -DSITE=site/yulecard.js -DSTAMP=file -P check_card_free.cmake
set(name liq_attr_create)
file(STRINGS ${SITE}.symbols site_hits REGEX ":${name}$")
if(NOT site_hits)
  message(FATAL_ERROR "${SITE}.symbols names no ${name}: the check cannot see libimagequant")
endif()
string(REGEX REPLACE "\\.js$" ".wasm" card_wasm ${CARD})
foreach(file ${CARD}.symbols ${CARD} ${card_wasm} ${CARD_HTML})
  file(STRINGS ${file} hits REGEX "${name}")
  if(hits)
    message(FATAL_ERROR "${file} holds ${name}: the card would carry libimagequant (GPL)")
  endif()
endforeach()
file(TOUCH ${STAMP})

# What `cmake --install` puts where, all relative to the prefix (GNUInstallDirs),
# so an install under any prefix, and the Debian package, find their data the
# same way: the programs look for ../share/yulecard beside their bin folder.
# On the PATH of every Debian session only when in bin/; elsewhere (the package's
# /usr/games) the menu entry names the program in full.
if(YULE_INSTALL_SHOW_DIR STREQUAL "bin")
  set(YULE_DESKTOP_EXEC yulecard)
else()
  set(YULE_DESKTOP_EXEC ${YULE_FULL_SHOW_DIR}/yulecard)
endif()

# The screensaver's program and settings go where Debian's xscreensaver looks
# for them, whatever the prefix's own libexec folder is; the program there is a
# link to yulecard, which plays on and on in a screensaver's window.
set(YULE_INSTALL_HACK_DIR libexec/xscreensaver CACHE STRING
    "Folder of xscreensaver's programs, below the install prefix")
set(YULE_INSTALL_XSCREENSAVER_CONFIG_DIR ${CMAKE_INSTALL_DATADIR}/xscreensaver/config CACHE STRING
    "Folder of xscreensaver's settings files, below the install prefix")
set(YULE_FULL_HACK_DIR ${CMAKE_INSTALL_PREFIX}/${YULE_INSTALL_HACK_DIR})
set(YULE_FULL_XSCREENSAVER_CONFIG_DIR
    ${CMAKE_INSTALL_PREFIX}/${YULE_INSTALL_XSCREENSAVER_CONFIG_DIR})
# The full folders the manual pages name.
set(YULE_FULL_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
set(YULE_FULL_DATADIR ${CMAKE_INSTALL_FULL_DATADIR})

set(YULE_DATA_OUT ${CMAKE_BINARY_DIR}/data)
file(MAKE_DIRECTORY ${YULE_DATA_OUT})
configure_file(${YULE_ROOT}/data/yulecard.desktop.in ${YULE_DATA_OUT}/yulecard.desktop @ONLY)
# A basename of its own: AppStream takes a metainfo's launchable by basename,
# and the launchable is the menu entry.
configure_file(${YULE_ROOT}/data/yulecard-screensaver.desktop.in
               ${YULE_DATA_OUT}/screensavers/yulecard-screensaver.desktop @ONLY)
file(RELATIVE_PATH YULE_HACK_TARGET ${YULE_FULL_HACK_DIR} ${YULE_FULL_SHOW_DIR}/yulecard)
file(CREATE_LINK ${YULE_HACK_TARGET} ${YULE_DATA_OUT}/yulecard-hack SYMBOLIC)
configure_file(${YULE_ROOT}/data/yulecard.metainfo.xml.in
               ${YULE_DATA_OUT}/org.yulecard.yulecard.metainfo.xml @ONLY)
configure_file(${YULE_ROOT}/data/man/yulecard.6 ${YULE_DATA_OUT}/yulecard.6 @ONLY)
configure_file(${YULE_ROOT}/data/man/yulecard-record.1 ${YULE_DATA_OUT}/yulecard-record.1 @ONLY)
configure_file(${YULE_ROOT}/data/man/yulecard-make.1 ${YULE_DATA_OUT}/yulecard-make.1 @ONLY)

# The machine-readable copyright file, with the licence texts as Debian wants
# them: indented by one blank, an empty line written as " .".
function(yule_debian_license_text file first_line out_var)
  file(READ ${file} text)
  string(FIND "${text}" "${first_line}" start)
  string(SUBSTRING "${text}" ${start} -1 text)
  string(STRIP "${text}" text)
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  set(${out_var} " ${text}" PARENT_SCOPE)
endfunction()
file(READ ${YULE_ROOT}/LICENSE mit)
string(FIND "${mit}" "\n\nThe card maker" mit_end)
string(SUBSTRING "${mit}" 0 ${mit_end} mit)
file(WRITE ${YULE_DATA_OUT}/MIT.txt "${mit}\n")
yule_debian_license_text(${YULE_DATA_OUT}/MIT.txt "Permission is hereby" YULE_MIT_TEXT)
yule_debian_license_text(${YULE_ROOT}/packaging/gpl-3-notice.txt "This program" YULE_GPL_TEXT)
configure_file(${YULE_ROOT}/packaging/copyright.in ${YULE_DATA_OUT}/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${YULE_ROOT}/LICENSE
             ${YULE_ROOT}/packaging/gpl-3-notice.txt)

# Manual pages compressed as Debian ships them, without a time stamp, so the
# same sources give the same bytes.
find_program(YULE_GZIP gzip REQUIRED)
set(compressed "")
foreach(source yulecard.6 yulecard-record.1 yulecard-make.1)
  set(input ${YULE_DATA_OUT}/${source})
  add_custom_command(
    OUTPUT ${YULE_DATA_OUT}/${source}.gz
    COMMAND ${YULE_GZIP} -9nc ${input} > ${YULE_DATA_OUT}/${source}.gz.part
    COMMAND ${CMAKE_COMMAND} -E rename ${YULE_DATA_OUT}/${source}.gz.part
            ${YULE_DATA_OUT}/${source}.gz
    DEPENDS ${input}
    COMMENT "Compressing ${source}")
  list(APPEND compressed ${YULE_DATA_OUT}/${source}.gz)
endforeach()
add_custom_target(install_data ALL DEPENDS ${compressed})

if(TARGET yulecard)
  install(TARGETS yulecard RUNTIME DESTINATION ${YULE_INSTALL_SHOW_DIR})
  install(FILES ${YULE_DATA_OUT}/yulecard.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${YULE_DATA_OUT}/org.yulecard.yulecard.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 48 128 256)
    install(FILES ${YULE_ICON_DIR}/yulecard-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME yulecard.png)
  endforeach()
  install(FILES ${YULE_ICON_DIR}/yulecard.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${YULE_DATA_OUT}/yulecard-hack DESTINATION ${YULE_INSTALL_HACK_DIR}
          RENAME yulecard)
  install(FILES ${YULE_ROOT}/data/yulecard-xscreensaver.xml
          DESTINATION ${YULE_INSTALL_XSCREENSAVER_CONFIG_DIR} RENAME yulecard.xml)
  install(FILES ${YULE_DATA_OUT}/screensavers/yulecard-screensaver.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications/screensavers)
  install(FILES ${YULE_DATA_OUT}/yulecard.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
endif()
if(TARGET yulecard-record)
  install(TARGETS yulecard-record RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${YULE_DATA_OUT}/yulecard-record.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET yulecard-make)
  install(TARGETS yulecard-make RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${YULE_DATA_OUT}/yulecard-make.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# A stripped install (cmake --install --strip) also drops the compilers'
# version notes, as Debian's dh_strip does.
foreach(program yulecard yulecard-record yulecard-make)
  set(folder ${CMAKE_INSTALL_BINDIR})
  if(program STREQUAL "yulecard")
    set(folder ${YULE_INSTALL_SHOW_DIR})
  endif()
  if(TARGET ${program} AND CMAKE_OBJCOPY)
    install(CODE "
      set(program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}/${program}\")
      if(CMAKE_INSTALL_DO_STRIP AND EXISTS \"\${program}\")
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"\${program}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endif()")
  endif()
endforeach()
install(FILES ${YULE_RUN_DIR}/SVGA256.BGI ${YULE_RUN_DIR}/SAPIN640.BMP
        DESTINATION ${YULE_INSTALL_DATA_DIR})
# The card player, when the build staged one (see YULE_CARD_PLAYER).
install(FILES ${YULE_RUN_DIR}/yulecard-card.html DESTINATION ${YULE_INSTALL_DATA_DIR} OPTIONAL)
install(FILES ${YULE_ROOT}/README.md ${YULE_ROOT}/LICENSE ${YULE_DATA_OUT}/copyright
              ${YULE_ROOT}/docs/licenses/GPL-3.0.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

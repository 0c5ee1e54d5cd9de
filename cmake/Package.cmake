# The Debian package, made by CPack from the same install rules as
# `cmake --install` (scripts/deb builds it): Depends from the libraries the
# programs really link (dpkg-shlibdeps), binaries stripped.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME yulecard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_CONTACT "The yulecard developers <yulecard@example.org>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "holiday greeting card from the DOS days
A show that plays once, on its own: a greeting written in cycling colours,
a fir tree on a moonlit night drawn pixel by pixel, falling snow, 33 light
bulbs blinking on the tree for about a minute and a half, and a closing
greeting, on an emulated PC with the screen modes, palette and pace of the
original. yulecard plays it in a window; yulecard-record plays it on a
virtual clock and records it to GIF, video or PNG; yulecard-make makes a
card from a photo: a folder, a GIF, or one HTML file that plays in a browser
(GPL-3.0-or-later, as it links libimagequant).")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

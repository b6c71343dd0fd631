# What `cmake --install` puts in place, and the packages that CPack makes of it: a zip
# for Windows, a .deb for each Linux build, and a tarball for x86-64 Linux.
include(GNUInstallDirs)

install(TARGETS rectangles RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(NOT WIN32)
  configure_file(doc/rectangles.1.in rectangles.1 @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/rectangles.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME rectangles)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "count the rectangles in grids, in batches")
set(CPACK_PACKAGE_DESCRIPTION
  "For each grid of n by m cells listed in in.txt, rectangles writes to
out.txt the exact number of rectangles whose sides lie on the grid's
lines, n(n+1)/2 * m(m+1)/2, one count per line, for every pair of 32-bit
dimensions. A zero exit status means that every line is right; a
malformed input, a missing file or a failed write is reported with its
own message and status.")
set(RECTANGLES_PACKAGE_MAINTAINER "rectangles maintainers <rectangles@example.org>"
  CACHE STRING "The Maintainer field of the Debian packages")
set(CPACK_PACKAGE_CONTACT "${RECTANGLES_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)  # rectangles-1.0.0-win32.zip
else()
  # Named for the machine the program is built for, not the one that builds it.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  else()
    set(CPACK_GENERATOR DEB TGZ)
    set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends comes from the libraries the program links, as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)

# What `cmake --install` puts in place, and the packages that CPack makes of it: a zip
# for each Windows build, a .deb for each dynamically linked Linux build, and a tarball
# for each static one (RECTANGLES_STATIC). Two builds of the same commit give the same
# packages, byte for byte.
include(GNUInstallDirs)
if(WIN32)
  # A Windows user expects a console tool's program and its notes side by side in the
  # zip's one folder.
  set(program_dir .)
  set(notes_dir .)
else()
  set(program_dir ${CMAKE_INSTALL_BINDIR})
  set(notes_dir ${CMAKE_INSTALL_DOCDIR})
endif()

# Every file's time in the packages: SOURCE_DATE_EPOCH when it is given, or else the
# time of the commit built, or of CMakeLists.txt where there is no repository.
set(source_date_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(source_date_epoch STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE source_date_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT source_date_epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt source_date_epoch "%s" UTC)
  endif()
endif()
# Which string(TIMESTAMP) takes, here as in CPack.
set(ENV{SOURCE_DATE_EPOCH} ${source_date_epoch})
# Folders are made with these permissions whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(RECTANGLES_PACKAGE_MAINTAINER "rectangles maintainers <rectangles@example.org>"
  CACHE STRING "The Maintainer of the Debian packages, and of their changelog's entries")

install(TARGETS rectangles RUNTIME DESTINATION ${program_dir} COMPONENT program)
if(NOT WIN32)
  # A stripped program keeps no compiler's notes either, as Debian's own packages do.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/rectangles\" COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT program)
endif()
include(cmake/package_changelogs.cmake)
if(WIN32)
  # The notes, and the example, as text that Notepad shows well, which a .md file is
  # not on Windows: each opens with no program, and Notepad before Windows 10 shows LF
  # line ends as one line. So README.txt, LICENSE.txt and CHANGELOG.txt, and
  # example\in.txt, with CR LF line ends and no byte-order mark: plain ASCII, which
  # Notepad, and `type` and `more` in cmd, show as written in any code page.
  foreach(source_and_target README.md:README.txt LICENSE:LICENSE.txt CHANGELOG.md:CHANGELOG.txt
      example/in.txt:example/in.txt)
    string(REPLACE ":" ";" source_and_target ${source_and_target})
    list(GET source_and_target 0 source)
    list(GET source_and_target 1 target)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
    file(READ ${PROJECT_SOURCE_DIR}/${source} text)
    if(source STREQUAL CHANGELOG.md)
      shipped_changelog("${text}" ${PROJECT_VERSION} text)
    endif()
    if(source STREQUAL README.md AND CMAKE_SIZEOF_VOID_P EQUAL 8)
      # Each zip's page names the folder of its own zip: the README names the home
      # platform's, win32's, wherever it names a zip's folder, and the other where it
      # names both, so that the win64 zip's page swaps the two. The zips' file names,
      # which end in .zip, stay as they are.
      set(win32_folder ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
      set(win64_folder ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
      string(ASCII 1 win32_zip_held)  # bytes that the README, printable ASCII, holds none of
      string(ASCII 2 win64_zip_held)
      string(ASCII 3 win32_folder_held)
      string(REPLACE "${win32_folder}.zip" "${win32_zip_held}" text "${text}")
      string(REPLACE "${win64_folder}.zip" "${win64_zip_held}" text "${text}")
      string(REPLACE "${win32_folder}" "${win32_folder_held}" text "${text}")
      string(REPLACE "${win64_folder}" "${win32_folder}" text "${text}")
      string(REPLACE "${win32_folder_held}" "${win64_folder}" text "${text}")
      string(REPLACE "${win32_zip_held}" "${win32_folder}.zip" text "${text}")
      string(REPLACE "${win64_zip_held}" "${win64_folder}.zip" text "${text}")
    endif()
    # CR LF once, whatever line ends the checkout gave.
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows_notes/${target} "${text}")
  endforeach()
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/windows_notes/README.txt DESTINATION ${notes_dir} COMPONENT program)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/windows_notes/LICENSE.txt ${CMAKE_CURRENT_BINARY_DIR}/windows_notes/CHANGELOG.txt
    DESTINATION ${notes_dir} COMPONENT notes)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/windows_notes/example/in.txt DESTINATION example COMPONENT program)
else()
  install(FILES README.md DESTINATION ${notes_dir} COMPONENT program)
  # Where Debian puts a package's examples, and the same place under any prefix: the
  # example, and the README's Slurm batch script, for Linux alone, where Slurm runs.
  install(FILES example/in.txt example/slurm-array.sh DESTINATION ${notes_dir}/examples COMPONENT program)
endif()

find_program(GZIP_PROGRAM gzip)
# Compressed as Debian wants it: the most, with no name or time in the header.
function(gzip_file source target)
  if(NOT GZIP_PROGRAM)
    message(FATAL_ERROR "gzip not found: it compresses the manual page and the changelog")
  endif()
  execute_process(COMMAND ${GZIP_PROGRAM} -9n -c ${source} OUTPUT_FILE ${target} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

if(NOT WIN32)
  # Dated the day of SOURCE_DATE_EPOCH, as every file of the packages is.
  string(TIMESTAMP manual_date "%Y-%m-%d" UTC)
  configure_file(doc/rectangles.1.in rectangles.1 @ONLY)
  gzip_file(${CMAKE_CURRENT_BINARY_DIR}/rectangles.1 ${CMAKE_CURRENT_BINARY_DIR}/rectangles.1.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/rectangles.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
endif()

# The license and the changelog: as they are beside the README (Windows' above), except
# in a .deb, which has them where and as Debian wants them, and takes only the
# components it names.
if(NOT WIN32)
  # Copied, so that an edit of either configures the build again.
  configure_file(CHANGELOG.md CHANGELOG.md COPYONLY)
  file(READ ${CMAKE_CURRENT_BINARY_DIR}/CHANGELOG.md changelog_text)
  shipped_changelog("${changelog_text}" ${PROJECT_VERSION} changelog_text)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/shipped/CHANGELOG.md "${changelog_text}")
  install(FILES LICENSE ${CMAKE_CURRENT_BINARY_DIR}/shipped/CHANGELOG.md DESTINATION ${notes_dir} COMPONENT notes)
  string(TIMESTAMP today "%Y-%m-%d" UTC)
  set(CPACK_RPM_PACKAGE_RELEASE 1)
  write_package_changelogs(${CMAKE_CURRENT_BINARY_DIR}/CHANGELOG.md ${CMAKE_CURRENT_BINARY_DIR}/changelog
    ${CMAKE_CURRENT_BINARY_DIR}/rpm_changelog ${PROJECT_NAME} ${PROJECT_VERSION} ${CPACK_RPM_PACKAGE_RELEASE}
    "${RECTANGLES_PACKAGE_MAINTAINER}" ${today})
  gzip_file(${CMAKE_CURRENT_BINARY_DIR}/changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  # Debian's machine-readable copyright format: the license's text indented by one
  # space, an empty line as " .".
  configure_file(LICENSE LICENSE COPYONLY)
  file(STRINGS ${CMAKE_CURRENT_BINARY_DIR}/LICENSE license_lines)
  list(GET license_lines 2 copyright_line)
  string(REGEX REPLACE "^Copyright \\(c\\) " "" copyright_holder "${copyright_line}")
  list(SUBLIST license_lines 4 -1 license_text)
  set(copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: ${PROJECT_NAME}\n\nFiles: *\nCopyright: ${copyright_holder}\nLicense: MIT\n")
  foreach(line IN LISTS license_text)
    if(line STREQUAL "")
      list(APPEND copyright " .\n")
    else()
      list(APPEND copyright " ${line}\n")
    endif()
  endforeach()
  list(JOIN copyright "" copyright)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright "${copyright}")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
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
set(CPACK_PACKAGE_CONTACT "${RECTANGLES_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
# Read by CPack for each generator: the .deb's components, and the files' time.
configure_file(cmake/cpack_options.cmake.in cpack_options.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack_options.cmake)

# Each package is named for the machine its program is built for, not the one that
# builds it: CPack would call a zip of MinGW-w64's x86_64 compiler win32, and a .deb, a
# tarball or an RPM of any cross compiler the build machine's. The compiler's multiarch
# triplet says which: Debian's name of the processor, the tarball's, as `uname -m` says
# it (armv7l without its l), and the RPM's, as Fedora and openSUSE name it.
set(linux_package_names
  x86_64-linux-gnu amd64 x86_64 x86_64
  i386-linux-gnu i386 i686 i686
  aarch64-linux-gnu arm64 aarch64 aarch64
  arm-linux-gnueabihf armhf armv7 armv7hl)
list(FIND linux_package_names "${CMAKE_LIBRARY_ARCHITECTURE}" linux_package_index)
if(WIN32)
  set(CPACK_GENERATOR ZIP)  # rectangles-1.2.0-win32.zip, rectangles-1.2.0-win64.zip
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
elseif(RECTANGLES_STATIC)
  # rectangles-1.2.0-Linux-x86_64.tar.gz, -Linux-i686, -Linux-aarch64, -Linux-armv7;
  # a .deb links the C library dynamically, as Debian's policy asks. And of the same
  # install, the RPM: rectangles-1.2.0-1.x86_64.rpm, .i686, .aarch64, .armv7hl, whose
  # static program runs on every distribution and release of its processor.
  set(CPACK_GENERATOR TGZ RPM)
  if(linux_package_index GREATER_EQUAL 0)
    math(EXPR tarball_index "${linux_package_index} + 2")
    list(GET linux_package_names ${tarball_index} processor_name)
    set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${processor_name})
    math(EXPR rpm_index "${linux_package_index} + 3")
    list(GET linux_package_names ${rpm_index} CPACK_RPM_PACKAGE_ARCHITECTURE)
  else()
    set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
    set(CPACK_RPM_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
  set(CPACK_RPM_PACKAGE_LICENSE MIT)
  set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  # RPM's summary starts with a capital, Debian's does not.
  string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 0 1 first_letter)
  string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 1 -1 rest_of_summary)
  string(TOUPPER "${first_letter}" first_letter)
  set(CPACK_RPM_PACKAGE_SUMMARY "${first_letter}${rest_of_summary}")
  string(REGEX REPLACE " *<.*" "" CPACK_RPM_PACKAGE_VENDOR "${RECTANGLES_PACKAGE_MAINTAINER}")
  set(CPACK_RPM_PACKAGE_GROUP "Applications/Engineering")
  set(CPACK_RPM_CHANGELOG_FILE ${CMAKE_CURRENT_BINARY_DIR}/rpm_changelog)
  # The folders of the file system, which its own package owns, stay out of the RPM.
  set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1)
  set(CPACK_RPM_USER_FILELIST "%license /usr/share/doc/rectangles/LICENSE")
  # Installed where the manual page and the examples are looked for, not elsewhere
  # (which only the RPM generator asks).
  set(CPACK_PACKAGE_RELOCATABLE OFF)
  # The static program needs nothing, and elfdeps would have it need rtld(GNU_HASH),
  # a C library's.
  set(CPACK_RPM_PACKAGE_AUTOREQ OFF)
  # The same files, byte for byte, as the tarball's: rpmbuild neither strips them nor
  # compresses them again (the host's strip knows no ARM program), and makes no links
  # from /usr/lib/.build-id, which would clash between the RPMs of two processors.
  # Every file's time is SOURCE_DATE_EPOCH (which CPack's options set), as in the
  # tarball: the install keeps the sources' own times, older than it, which rpm's
  # clamp_mtime_to_source_date_epoch would leave. So is the build time, not the
  # changelog's date, and the build host is named.
  set(CPACK_RPM_SPEC_INSTALL_POST "find $RPM_BUILD_ROOT -exec touch -h -d @$SOURCE_DATE_EPOCH {} +")
  set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${RECTANGLES_PACKAGE_MAINTAINER}
%define _build_id_links none
%define _buildhost reproducible
%define source_date_epoch_from_changelog 0
%define use_source_date_epoch_as_buildtime 1")
  # Gzip, which every rpm reads, whatever the building machine's rpm would choose.
  set(CPACK_RPM_COMPRESSION_TYPE gzip)
else()
  # rectangles_1.2.0_amd64.deb, _i386, _arm64, _armhf.
  set(CPACK_GENERATOR DEB)
  if(linux_package_index GREATER_EQUAL 0)
    math(EXPR linux_package_index "${linux_package_index} + 1")
    list(GET linux_package_names ${linux_package_index} CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends comes from the libraries the program links, as dpkg-shlibdeps finds them:
  # those of the package's own architecture that dpkg installed (libc6:arm64 on an
  # x86-64 machine, say), which name libc6, not the cross compiler's copy, which would
  # name a package of the build machine's.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)

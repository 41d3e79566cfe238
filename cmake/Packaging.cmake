# Debian packages (`make package`, CPack DEB): the hall program, librumo, its
# development files and the tools, each with Debian's copyright and changelog;
# dependencies found by dpkg-shlibdeps. Linux builds only.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_CROSSCOMPILING)
  return()
endif()

set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_gen ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_gen})

# component -> Debian package name
set(RUMO_PACKAGES sornrumo:sornrumo librumo:librumo1 librumo-dev:librumo-dev tools:rumo-tools)

find_program(GZIP_PROGRAM gzip REQUIRED)
execute_process(COMMAND ${GZIP_PROGRAM} -9nc ${_pkg}/changelog OUTPUT_FILE ${_gen}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
foreach(entry IN LISTS RUMO_PACKAGES)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 component)
  list(GET entry 1 package)
  install(FILES ${_pkg}/copyright ${_gen}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

# The hall program's desktop entry, icon, service and its options file.
install(FILES ${_pkg}/sornrumo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT sornrumo)
install(FILES ${_pkg}/sornrumo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT sornrumo)
install(FILES ${_pkg}/systemd/sornrumo.service DESTINATION lib/systemd/system COMPONENT sornrumo)
install(FILES ${_pkg}/systemd/sornrumo.default DESTINATION /etc/default RENAME sornrumo COMPONENT sornrumo)
install(FILES ${_pkg}/systemd/rumo-server.service DESTINATION lib/systemd/system COMPONENT tools)
install(FILES ${_pkg}/systemd/rumo-server.default DESTINATION /etc/default RENAME rumo-server COMPONENT tools)

# Manual pages from each program's --help (help2man), with the sections that
# --help does not carry from packaging/man/*.h2m.
# Sanitizer builds leave them out: the programs would run instrumented at build time.
find_program(HELP2MAN_PROGRAM help2man)
if(HELP2MAN_PROGRAM AND NOT RUMO_SANITIZE AND NOT RUMO_FUZZ)
  set(_pages)
  foreach(entry sornrumo:sornrumo eboard-sim:tools rumo-server:tools rumo-perft:tools rumo-relay-config:tools)
    string(REPLACE ":" ";" entry ${entry})
    list(GET entry 0 program)
    list(GET entry 1 component)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(include_file ${_pkg}/man/${program}.h2m)
    add_custom_command(OUTPUT ${_gen}/${program}.1.gz
      COMMAND ${HELP2MAN_PROGRAM} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
        --include=${include_file} --output=${_gen}/${program}.1 $<TARGET_FILE:${program}>
      COMMAND ${GZIP_PROGRAM} -9nf ${_gen}/${program}.1
      DEPENDS ${program} ${include_file}
      WORKING_DIRECTORY ${_gen}
      COMMENT "Manual page of ${program}"
      VERBATIM)
    list(APPEND _pages ${_gen}/${program}.1.gz)
    install(FILES ${_gen}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${_pages})
else()
  message(STATUS "help2man not found: no manual pages (make package installs it)")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sornrumo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "SORN RUMO developers")
set(CPACK_PACKAGE_CONTACT "SORN RUMO developers <developers@sornrumo.example>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL sornrumo librumo librumo-dev tools)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Binaries for a prefix install find librumo beside them; the packages install it where the loader looks.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackagingDropRunPaths.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE sornrumo)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# shlibs of librumo1, for packages built against it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/library)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_SORNRUMO_PACKAGE_NAME sornrumo)
set(CPACK_DEBIAN_SORNRUMO_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_SORNRUMO_PACKAGE_CONTROL_EXTRA ${_pkg}/deb/sornrumo/conffiles)
set(CPACK_COMPONENT_SORNRUMO_DESCRIPTION
  "hall program linking draughts e-boards to the tournament server
sornrumo reads electronic draughts boards over serial lines (one board per
cable, or many boards on a serial bus), keeps every board's positions and
clock times, shows them in a window and publishes every change to the
tournament server over an enciphered link. --headless runs it without a
window; a systemd unit runs it so as a service.")

set(CPACK_DEBIAN_LIBRUMO_PACKAGE_NAME librumo1)
set(CPACK_DEBIAN_LIBRUMO_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRUMO_PACKAGE_CONTROL_EXTRA ${_pkg}/deb/librumo1/triggers)
set(CPACK_COMPONENT_LIBRUMO_DESCRIPTION
  "library rebuilding international draughts games from e-board changes
librumo takes a board's start position and the growing text of its square
changes with their times, reconstructs the legal moves of international
draughts (maximum-capture rule) and returns the game as PDN with clock
comments. Tournament servers load it.")

set(CPACK_DEBIAN_LIBRUMO-DEV_PACKAGE_NAME librumo-dev)
set(CPACK_DEBIAN_LIBRUMO-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBRUMO-DEV_PACKAGE_DEPENDS "librumo1 (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_LIBRUMO-DEV_DESCRIPTION
  "library rebuilding draughts games from e-board changes - development files
The C header rumo.h, the pkg-config file librumo.pc and the link to the
library, for programs that use librumo.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME rumo-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "librumo1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA ${_pkg}/deb/rumo-tools/conffiles)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
  "tournament server, e-board simulator and tools of SORN RUMO
rumo-server is a hall's own tournament server (and a systemd unit to run
it); eboard-sim simulates e-boards on pseudo-terminals; rumo-replay replays
PDN games through librumo as square changes; rumo-perft counts moves;
rumo-relay-config prints the nginx configuration of a relay on the internet.")

include(CPack)

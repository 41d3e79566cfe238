# What the Windows cross build (cmake/mingw-w64-x86_64.cmake) adds to the
# project: GoogleTest compiled from Debian's source, and the C library's settings.

if(NOT TARGET GTest::gtest AND EXISTS /usr/src/googletest/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
  set(GTest_FOUND TRUE)
endif()

# localtime_r and friends of mingw-w64's C library; the Windows headers kept
# lean and without min/max macros; Windows 7 and later.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# rumo-server's libraries that Debian ships for Linux only (SQLite, libsodium, mbed TLS):
# built from Debian's source packages once per build tree, into its windows-libs/.
set(RUMO_WINDOWS_LIBS ${CMAKE_BINARY_DIR}/windows-libs)
execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/build-windows-libs.sh ${RUMO_WINDOWS_LIBS}
  RESULT_VARIABLE _rumo_libs_result)
if(_rumo_libs_result)
  message(FATAL_ERROR "building SQLite, libsodium and mbed TLS for Windows failed (scripts/build-windows-libs.sh)")
endif()
add_library(SQLite::SQLite3 STATIC IMPORTED GLOBAL)
set_target_properties(SQLite::SQLite3 PROPERTIES IMPORTED_LOCATION ${RUMO_WINDOWS_LIBS}/lib/libsqlite3.a
  INTERFACE_INCLUDE_DIRECTORIES ${RUMO_WINDOWS_LIBS}/include)
add_library(PkgConfig::SODIUM STATIC IMPORTED GLOBAL)
set_target_properties(PkgConfig::SODIUM PROPERTIES IMPORTED_LOCATION ${RUMO_WINDOWS_LIBS}/lib/libsodium.a
  INTERFACE_INCLUDE_DIRECTORIES ${RUMO_WINDOWS_LIBS}/include INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC=1)
# The web view's HTTPS (--tls-cert); its random numbers come from Windows (bcrypt, advapi32).
add_library(MbedTLS::mbedtls STATIC IMPORTED GLOBAL)
set_target_properties(MbedTLS::mbedtls PROPERTIES IMPORTED_LOCATION ${RUMO_WINDOWS_LIBS}/lib/libmbedtls.a
  INTERFACE_INCLUDE_DIRECTORIES ${RUMO_WINDOWS_LIBS}/include
  INTERFACE_LINK_LIBRARIES "${RUMO_WINDOWS_LIBS}/lib/libmbedx509.a;${RUMO_WINDOWS_LIBS}/lib/libmbedcrypto.a;bcrypt;advapi32")

# Debian's header-only libraries: their own folders, never all of /usr/include
# (its C library headers are Linux's).
set(_rumo_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_rumo_host_headers})
foreach(dir boost CLI nlohmann)
  if(NOT EXISTS ${_rumo_host_headers}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${_rumo_host_headers}/${dir} SYMBOLIC)
  endif()
endforeach()
foreach(target Boost::boost Boost::headers CLI11::CLI11 nlohmann_json::nlohmann_json)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_rumo_host_headers})
endforeach()
# Asio's sockets.
set_property(TARGET Boost::headers PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 mswsock)

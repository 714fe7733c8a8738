# The Windows cross build's libraries (see scripts/build-windows). HALVANE_WINDOWS_DEPS is the
# prefix that cmake/windows-deps installed Expat, libzip and GoogleTest into; zlib comes from
# Debian's libz-mingw-w64-dev. The header-only libraries (Boost.Beast/Asio, nlohmann/json) are
# seen through a private include folder that holds links to those two and nothing else of the
# host's /usr/include. Every program links statically: one .exe needs no DLL beside it.
if(NOT IS_DIRECTORY "${HALVANE_WINDOWS_DEPS}/lib")
  message(FATAL_ERROR "HALVANE_WINDOWS_DEPS must name the prefix built by scripts/build-windows")
endif()

set(HALVANE_PRIVATE_INCLUDE ${CMAKE_BINARY_DIR}/private-include)
file(MAKE_DIRECTORY ${HALVANE_PRIVATE_INCLUDE})
foreach(lib boost nlohmann)
  if(NOT EXISTS ${HALVANE_PRIVATE_INCLUDE}/${lib})
    file(CREATE_LINK /usr/include/${lib} ${HALVANE_PRIVATE_INCLUDE}/${lib} SYMBOLIC)
  endif()
endforeach()

# Seen by every target, as the host's /usr/include is on Linux.
include_directories(SYSTEM ${HALVANE_PRIVATE_INCLUDE})

set(Boost_NO_BOOST_CMAKE ON)
set(Boost_NO_SYSTEM_PATHS ON)
set(Boost_INCLUDE_DIR ${HALVANE_PRIVATE_INCLUDE} CACHE PATH "Boost headers (private include folder)" FORCE)

# nlohmann/json as a package config of our own over the private folder.
set(nlohmann_json_DIR ${CMAKE_BINARY_DIR}/package-config/nlohmann_json CACHE PATH "" FORCE)
file(WRITE ${nlohmann_json_DIR}/nlohmann_jsonConfig.cmake "
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${HALVANE_PRIVATE_INCLUDE})
endif()
")
file(STRINGS /usr/include/nlohmann/detail/abi_macros.hpp _major REGEX "#define NLOHMANN_JSON_VERSION_MAJOR [0-9]+")
file(STRINGS /usr/include/nlohmann/detail/abi_macros.hpp _minor REGEX "#define NLOHMANN_JSON_VERSION_MINOR [0-9]+")
string(REGEX REPLACE ".*VERSION_MAJOR ([0-9]+).*" "\\1" _major "${_major}")
string(REGEX REPLACE ".*VERSION_MINOR ([0-9]+).*" "\\1" _minor "${_minor}")
file(WRITE ${nlohmann_json_DIR}/nlohmann_jsonConfigVersion.cmake "
set(PACKAGE_VERSION ${_major}.${_minor})
if(PACKAGE_FIND_VERSION_MAJOR EQUAL ${_major} AND NOT PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
")

set(GTest_DIR ${HALVANE_WINDOWS_DEPS}/lib/cmake/GTest CACHE PATH "" FORCE)

set(ZLIB_INCLUDE_DIR /usr/x86_64-w64-mingw32/include CACHE PATH "" FORCE)
set(ZLIB_LIBRARY /usr/x86_64-w64-mingw32/lib/libz.a CACHE FILEPATH "" FORCE)

# The same names the Linux build gets from pkg-config.
add_library(PkgConfig::EXPAT STATIC IMPORTED)
set_target_properties(PkgConfig::EXPAT PROPERTIES
  IMPORTED_LOCATION ${HALVANE_WINDOWS_DEPS}/lib/libexpat.a
  INTERFACE_INCLUDE_DIRECTORIES ${HALVANE_WINDOWS_DEPS}/include
  INTERFACE_COMPILE_DEFINITIONS XML_STATIC)
set(EXPAT_FOUND TRUE)
add_library(PkgConfig::LIBZIP STATIC IMPORTED)
set_target_properties(PkgConfig::LIBZIP PROPERTIES
  IMPORTED_LOCATION ${HALVANE_WINDOWS_DEPS}/lib/libzip.a
  INTERFACE_INCLUDE_DIRECTORIES ${HALVANE_WINDOWS_DEPS}/include
  INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC
  INTERFACE_LINK_LIBRARIES ${ZLIB_LIBRARY})
set(LIBZIP_FOUND TRUE)

# Windows 10 is the oldest target; wide-character APIs only.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
add_link_options(-static)
# What the platform layer and the server need from Windows: CNG, DPAPI, the token's SID, Winsock.
set(HALVANE_PLATFORM_SYSTEM_LIBS bcrypt crypt32 advapi32)
set(HALVANE_SOCKET_SYSTEM_LIBS ws2_32 mswsock)

# Third-party code of the Windows build, all from Debian's packages on the
# build machine (scripts/deps.sh windows installs them): the installed Boost
# and nlohmann headers, and GoogleTest built from its sources. The targets
# carry the names that the Linux build gets from find_package, so the rest
# of the build is the same on both.

# The installed headers alone, each through a link in a folder of its own
# making: the folder they sit in also holds the build machine's C headers,
# which must not come before mingw's. Beast and Asio are header-only.
set(QUOREL_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${QUOREL_THIRD_PARTY_INCLUDE})
file(CREATE_LINK /usr/include/nlohmann ${QUOREL_THIRD_PARTY_INCLUDE}/nlohmann SYMBOLIC)
file(CREATE_LINK /usr/include/boost ${QUOREL_THIRD_PARTY_INCLUDE}/boost SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
  ${QUOREL_THIRD_PARTY_INCLUDE})
add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${QUOREL_THIRD_PARTY_INCLUDE})

if(QUOREL_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  # Its own build defines GTest::gtest_main.
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# mingw's C library declares the POSIX gmtime_r and localtime_r only when
# asked for them.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L)

# Microsoft's WebView2 SDK at the version pinned in scripts/webview2-sdk/,
# restored from NuGet by scripts/windows-webview2.sh: its C/C++ headers, and
# WebView2Loader.dll, which ships beside the program.
file(READ ${PROJECT_SOURCE_DIR}/scripts/webview2-sdk/WebView2Sdk.csproj QUOREL_WEBVIEW2_PROJECT)
string(REGEX MATCH "Include=\"Microsoft.Web.WebView2\" Version=\"\\[([^]]+)\\]\""
  _ "${QUOREL_WEBVIEW2_PROJECT}")
set(QUOREL_WEBVIEW2_VERSION ${CMAKE_MATCH_1})
set(QUOREL_WEBVIEW2_DIR
  ${PROJECT_SOURCE_DIR}/build/webview2-sdk/packages/microsoft.web.webview2/${QUOREL_WEBVIEW2_VERSION})
set(QUOREL_WEBVIEW2_LOADER ${QUOREL_WEBVIEW2_DIR}/runtimes/win-x64/native/WebView2Loader.dll)
if(NOT EXISTS ${QUOREL_WEBVIEW2_DIR}/build/native/include/WebView2.h OR
   NOT EXISTS ${QUOREL_WEBVIEW2_LOADER})
  message(FATAL_ERROR "The WebView2 SDK ${QUOREL_WEBVIEW2_VERSION} is missing: run scripts/deps.sh windows")
endif()
# The header includes "EventToken.h", which mingw spells in lower case.
set(QUOREL_WEBVIEW2_SHIM ${CMAKE_BINARY_DIR}/third_party/webview2)
file(MAKE_DIRECTORY ${QUOREL_WEBVIEW2_SHIM})
file(CREATE_LINK ${CMAKE_FIND_ROOT_PATH}/include/eventtoken.h ${QUOREL_WEBVIEW2_SHIM}/EventToken.h
  SYMBOLIC)
add_library(WebView2::headers INTERFACE IMPORTED)
target_include_directories(WebView2::headers SYSTEM INTERFACE
  ${QUOREL_WEBVIEW2_DIR}/build/native/include ${QUOREL_WEBVIEW2_SHIM})

# The program's resources, compiled by mingw's windres.
enable_language(RC)

# Build-machine tools for the program's resources and its setup program.
find_program(QUOREL_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(QUOREL_ICOTOOL icotool REQUIRED)
find_program(QUOREL_MAKENSIS makensis REQUIRED)

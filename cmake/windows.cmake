# The Windows build (mingw-w64 cross build, see cmake/mingw-w64-x86_64.cmake):
# vantor.exe, the Windows platform backends and the tests, which run under Wine.
#
# Debian ships no mingw build of libcurl, Brotli or whisper.cpp: the page's
# fetch goes through WinHTTP, the interface is packed uncompressed, and this
# build has no team radio (its commands say so). Keeping whisper out also keeps
# the cross build small.

# Everything linked statically: the executables need nothing beside them.
add_link_options(-static -static-libgcc -static-libstdc++)
# Windows 10 and later (GetDpiForMonitor, per-monitor DPI awareness).
add_compile_definitions(WINVER=0x0A00 _WIN32_WINNT=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# nlohmann-json is header-only: a mingw package of it where there is one (MSYS2),
# else the build machine's copy, but only it, never its other headers.
find_package(nlohmann_json 3 QUIET)
add_library(vantor_json INTERFACE)
if(nlohmann_json_FOUND)
  target_link_libraries(vantor_json INTERFACE nlohmann_json::nlohmann_json)
else()
  find_path(VANTOR_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VANTOR_JSON_INCLUDE)
    message(FATAL_ERROR "nlohmann/json.hpp not found: run scripts/install-deps")
  endif()
  set(VANTOR_JSON_SHIM ${CMAKE_BINARY_DIR}/json-include)
  file(MAKE_DIRECTORY ${VANTOR_JSON_SHIM})
  file(CREATE_LINK ${VANTOR_JSON_INCLUDE}/nlohmann ${VANTOR_JSON_SHIM}/nlohmann SYMBOLIC)
  target_include_directories(vantor_json SYSTEM INTERFACE ${VANTOR_JSON_SHIM})
endif()

# GoogleTest: from Debian's source package, compiled with the cross compiler, or
# the installed one when building on Windows itself.
set(VANTOR_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(EXISTS ${VANTOR_GTEST_SOURCE}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VANTOR_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    message(FATAL_ERROR "GoogleTest not found: run scripts/install-deps (or install gtest)")
  endif()
  add_library(gtest ALIAS GTest::gtest)
  add_library(gtest_main ALIAS GTest::gtest_main)
endif()

# Cross-built tests run under Wine in a prefix of this build folder's own; on
# Windows itself they simply run.
if(CMAKE_CROSSCOMPILING)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/with-wine ${CMAKE_BINARY_DIR}/wine-prefix)
endif()

add_library(vantor_util STATIC util/utf8.cpp)
target_include_directories(vantor_util PUBLIC ${CMAKE_SOURCE_DIR})
vantor_strict(vantor_util)

add_library(vantor_platform STATIC
  platform/windows/system.cpp
  platform/windows/credentials.cpp
  platform/windows/thread_name.cpp
  platform/windows/wide.cpp
  platform/windows/http.cpp
)
target_link_libraries(vantor_platform PUBLIC vantor_util shell32 ole32 advapi32 winhttp)
vantor_strict(vantor_platform)

# The window shell (Win32 + WebView2) apart, so the tests need no web view.
add_library(vantor_platform_shell STATIC platform/windows/shell.cpp platform/windows/webview2.cpp)
target_link_libraries(vantor_platform_shell PUBLIC vantor_platform user32 gdi32 shlwapi shcore ole32)
vantor_strict(vantor_platform_shell)

# Loopback capture for the team radio. The radio itself (whisper.cpp) is not
# cross-built, so nothing runs this yet; building it keeps it compiling cleanly.
add_library(vantor_platform_audio STATIC platform/windows/audio.cpp)
target_link_libraries(vantor_platform_audio PUBLIC vantor_platform ole32)
vantor_strict(vantor_platform_audio)

# The portable core, without the radio.
add_library(vantor_core STATIC ${VANTOR_PORTABLE_CORE_SOURCES} radio/text.cpp)
target_include_directories(vantor_core PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(vantor_core PUBLIC VANTOR_VERSION="${PROJECT_VERSION}" VANTOR_WITH_RADIO=0
  VANTOR_HAS_BROTLI=0)
target_link_libraries(vantor_core PUBLIC vantor_util vantor_json vantor_platform)
vantor_strict(vantor_core)

# The packer is a Windows program too; CMake runs it under Wine here.
include(cmake/assets.cmake)

add_library(vantor_host STATIC host/app.cpp)
target_link_libraries(vantor_host PUBLIC vantor_platform_shell vantor_core)
vantor_strict(vantor_host)

# A desktop (GUI-subsystem) program: no console window opens with it.
add_executable(vantor WIN32 host/main.cpp)
target_link_libraries(vantor PRIVATE vantor_host vantor_assets)
vantor_strict(vantor)

enable_testing()
include(GoogleTest)

add_executable(vantor_unit_tests ${VANTOR_PORTABLE_TEST_SOURCES} tests/support/loopback_server.cpp)
target_link_libraries(vantor_unit_tests PRIVATE vantor_core gtest_main ws2_32)
vantor_strict(vantor_unit_tests)
# GCC 12 sees overlapping copies in "literal" + std::string once inlined at -O2
# (a false positive it is known for); the tests build URLs that way throughout.
target_compile_options(vantor_unit_tests PRIVATE -Wno-restrict)
vantor_test_batches(vantor_unit_tests)
gtest_discover_tests(vantor_unit_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES LABELS windows TIMEOUT 120)

add_executable(vantor_windows_system_tests tests/platform/windows_system_test.cpp)
target_link_libraries(vantor_windows_system_tests PRIVATE vantor_platform vantor_core gtest)
vantor_strict(vantor_windows_system_tests)
gtest_discover_tests(vantor_windows_system_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES LABELS windows TIMEOUT 120)

add_executable(vantor_windows_credentials_tests tests/platform/windows_credentials_test.cpp)
target_link_libraries(vantor_windows_credentials_tests PRIVATE vantor_platform vantor_core gtest_main)
vantor_strict(vantor_windows_credentials_tests)
# One credential store per prefix: the cases take turns.
gtest_discover_tests(vantor_windows_credentials_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES LABELS windows TIMEOUT 120 RUN_SERIAL TRUE)

# vantor.exe itself: without a WebView2 runtime (Wine has none) it must say so
# and end, never wait on a dialog nobody sees.
if(CMAKE_CROSSCOMPILING)
  add_test(NAME windows.app_without_webview2_runtime
    COMMAND ${CMAKE_SOURCE_DIR}/tests/platform/windows_app_test.sh ${CMAKE_BINARY_DIR}/wine-prefix
            $<TARGET_FILE:vantor>)
  set_tests_properties(windows.app_without_webview2_runtime PROPERTIES LABELS windows TIMEOUT 180)
endif()

add_executable(vantor_windows_webview2_tests tests/platform/windows_webview2_test.cpp)
target_link_libraries(vantor_windows_webview2_tests PRIVATE vantor_platform_shell gtest_main)
vantor_strict(vantor_windows_webview2_tests)
# The cases share the user's registry keys: they take turns.
gtest_discover_tests(vantor_windows_webview2_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES LABELS windows TIMEOUT 120 RUN_SERIAL TRUE)

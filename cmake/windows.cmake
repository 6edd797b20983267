# The Windows build (mingw-w64 cross build, see cmake/mingw-w64-x86_64.cmake):
# the portable core that has no Linux-only dependency, the Windows platform
# backends and their tests, which run under Wine.
#
# Debian ships no mingw build of libcurl, Brotli or whisper.cpp, so the parts
# built on them are left out here.

# Everything linked statically: the executables need nothing beside them.
add_link_options(-static -static-libgcc -static-libstdc++)
# Windows 10 and later (GetDpiForMonitor, per-monitor DPI awareness).
add_compile_definitions(WINVER=0x0A00 _WIN32_WINNT=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# nlohmann-json is header-only: use the build machine's copy, but only it, never
# its other headers.
find_path(VANTOR_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT VANTOR_JSON_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found: run scripts/install-deps")
endif()
set(VANTOR_JSON_SHIM ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${VANTOR_JSON_SHIM})
file(CREATE_LINK ${VANTOR_JSON_INCLUDE}/nlohmann ${VANTOR_JSON_SHIM}/nlohmann SYMBOLIC)
add_library(vantor_json INTERFACE)
target_include_directories(vantor_json SYSTEM INTERFACE ${VANTOR_JSON_SHIM})

# GoogleTest from Debian's source package, compiled with the cross compiler.
set(VANTOR_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${VANTOR_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${VANTOR_GTEST_SOURCE}: run scripts/install-deps")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${VANTOR_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Tests run under Wine in a prefix of this build folder's own.
set(VANTOR_WINE ${CMAKE_SOURCE_DIR}/scripts/with-wine ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTOR_WINE})

add_library(vantor_util STATIC util/utf8.cpp)
target_include_directories(vantor_util PUBLIC ${CMAKE_SOURCE_DIR})
vantor_strict(vantor_util)

add_library(vantor_platform STATIC
  platform/windows/system.cpp
  platform/windows/credentials.cpp
  platform/windows/thread_name.cpp
  platform/windows/wide.cpp
)
target_link_libraries(vantor_platform PUBLIC vantor_util shell32 ole32 advapi32)
vantor_strict(vantor_platform)

# Loopback capture for the team radio. The radio itself (whisper.cpp) is not
# cross-built, so nothing runs this yet; building it keeps it compiling cleanly.
add_library(vantor_platform_audio STATIC platform/windows/audio.cpp)
target_link_libraries(vantor_platform_audio PUBLIC vantor_platform ole32)
vantor_strict(vantor_platform_audio)

# The portable core, as far as it builds without libcurl and Brotli.
add_library(vantor_core STATIC
  host/bridge.cpp
  mv/detect.cpp
  radio/text.cpp
)
target_include_directories(vantor_core PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(vantor_core PUBLIC vantor_util vantor_json)
vantor_strict(vantor_core)

enable_testing()
include(GoogleTest)

add_executable(vantor_unit_tests
  tests/util/utf8_test.cpp
  tests/mv/detect_test.cpp
  tests/radio/text_test.cpp
)
target_link_libraries(vantor_unit_tests PRIVATE vantor_core gtest_main)
vantor_strict(vantor_unit_tests)
gtest_discover_tests(vantor_unit_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES LABELS windows)

add_executable(vantor_windows_system_tests tests/platform/windows_system_test.cpp)
target_link_libraries(vantor_windows_system_tests PRIVATE vantor_platform vantor_core gtest)
vantor_strict(vantor_windows_system_tests)
gtest_discover_tests(vantor_windows_system_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES LABELS windows TIMEOUT 120)

add_executable(vantor_windows_credentials_tests tests/platform/windows_credentials_test.cpp)
target_link_libraries(vantor_windows_credentials_tests PRIVATE vantor_platform gtest_main)
vantor_strict(vantor_windows_credentials_tests)
# One credential store per prefix: the cases take turns.
gtest_discover_tests(vantor_windows_credentials_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES LABELS windows TIMEOUT 120 RUN_SERIAL TRUE)

# What a Windows build needs beside the sources: everything linked into the
# programs (they run with nothing beside them), CLI11's headers from the host,
# GoogleTest built from Debian's source package.

# Windows 7 and later; wide-character entry and file names throughout.
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
add_link_options(-static -static-libgcc -static-libstdc++)

# CLI11 is headers only. Only its own folder joins the include path: the
# host's /usr/include holds Linux headers.
find_path(AURALITH_CLI11_DIR CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT AURALITH_CLI11_DIR)
  message(FATAL_ERROR "CLI11's headers were not found (Debian package libcli11-dev)")
endif()
file(COPY ${AURALITH_CLI11_DIR}/CLI DESTINATION ${CMAKE_BINARY_DIR}/cli11)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 INTERFACE ${CMAKE_BINARY_DIR}/cli11)

if(AURALITH_TESTS)
  set(AURALITH_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian package googletest)")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its own CMake list names the targets GTest::gtest and GTest::gtest_main.
  add_subdirectory(${AURALITH_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

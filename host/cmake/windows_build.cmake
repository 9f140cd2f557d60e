# Native side of host/: cross-builds the Windows program (and its stand-ins and test programs) as
# an external project, so the ordinary build also produces qalmora.exe. The checks that run it
# under wine are declared in tests/host.
include(ExternalProject)

find_program(QALMORA_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT QALMORA_MINGW_CXX)
  message(WARNING "x86_64-w64-mingw32-g++-posix not found: the Windows program is not built (scripts/install-deps)")
  return()
endif()

set(QALMORA_WINDOWS_BUILD_DIR ${CMAKE_BINARY_DIR}/host/windows CACHE INTERNAL "")
set(QALMORA_WINDOWS_BIN ${QALMORA_WINDOWS_BUILD_DIR}/bin CACHE INTERNAL "")

# The inner build gets a small share of the machine of its own; the outer build runs beside it.
if(DEFINED ENV{QALMORA_JOBS})
  set(_windows_jobs $ENV{QALMORA_JOBS})
else()
  set(_windows_jobs 2)
endif()

ExternalProject_Add(qalmora_windows
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/..
  BINARY_DIR ${QALMORA_WINDOWS_BUILD_DIR}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DQALMORA_WINDOWS_TESTS=${QALMORA_BUILD_TESTS}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -- -j${_windows_jobs}
  # Ninja inside decides what is out of date.
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

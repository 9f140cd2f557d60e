# Compiler settings shared by every target: warnings, debug information, linker, compiler cache, sanitizers.

# Line tables only: enough for backtraces and sanitizer reports, at a fraction of the compile time of full debug
# information. The optimisation level stays -O2, so the benchmarks measure what ships.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "" FORCE)

include(${CMAKE_CURRENT_LIST_DIR}/Linker.cmake)

# The compiler cache. Without a precompiled header every unit is cacheable on its own, and with paths hashed relative
# to the source tree (and the build folder left out of the hash) a second checkout or a helper's work tree reuses the
# objects of the first. With QALMORA_PCH the cache is left out: the header is specific to one build folder, so its
# entries would never be shared, and a cold cache compiles each unit twice.
option(QALMORA_CCACHE "Compile through ccache when it is installed" ON)
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND QALMORA_CCACHE AND NOT QALMORA_PCH)
  set(_ccache_env "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" "CCACHE_NOHASHDIR=1" "CCACHE_SLOPPINESS=time_macros"
      "CCACHE_MAXSIZE=8G")
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${_ccache_env} ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${_ccache_env} ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra)
if(QALMORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# Signals and slots are used through the function-pointer syntax only.
add_compile_definitions(QT_NO_KEYWORDS)

# Shares the library's precompiled header with `target` when QALMORA_PCH is on.
function(qalmora_use_pch target)
  if(QALMORA_PCH)
    target_precompile_headers(${target} REUSE_FROM app)
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/Unity.cmake)

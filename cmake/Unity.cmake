# Batched compilation (QALMORA_UNITY), shared by the main build and the fuzz project.
# Most of a unit's time is spent parsing the same Qt and JSON headers: with QALMORA_UNITY the .cpp files of `target`
# are compiled in small batches of neighbours, each batch one unit that parses them once. The batches are small, so
# an edit to one file still rebuilds in seconds. The files' own helpers must then have names of their own, even
# inside unnamed namespaces. The batch files name their sources relative to the target's folder (CMake's own unity
# files use absolute paths, which would keep a second checkout from reusing the cached objects).
macro(_qalmora_unity_flush)
  set(_unit ${_out}/batch_${_index}.cpp)
  file(CONFIGURE OUTPUT ${_unit} CONTENT "// Made by CMake: one unit of ${target}.\n${_batch}" @ONLY)
  list(APPEND _units ${_unit})
  math(EXPR _index "${_index} + 1")
  set(_batch "")
  set(_count 0)
endmacro()

function(qalmora_unity target)
  if(NOT QALMORA_UNITY)
    return()
  endif()
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_dir ${target} SOURCE_DIR)
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity)
  set(_batch "")
  set(_count 0)
  set(_index 0)
  set(_units "")
  foreach(_s IN LISTS _sources)
    if(_s MATCHES "\\.cpp$")
      get_filename_component(_abs ${_s} ABSOLUTE BASE_DIR ${_dir})
      file(RELATIVE_PATH _rel ${_dir} ${_abs})
      set_source_files_properties(${_abs} PROPERTIES HEADER_FILE_ONLY ON)
      string(APPEND _batch "#include \"${_rel}\"\n")
      math(EXPR _count "${_count} + 1")
      if(_count EQUAL QALMORA_UNITY_BATCH)
        _qalmora_unity_flush()
      endif()
    endif()
  endforeach()
  if(_count GREATER 0)
    _qalmora_unity_flush()
  endif()
  target_sources(${target} PRIVATE ${_units})
  target_include_directories(${target} PRIVATE ${_dir})
  # GCC counts a file's local types, seen through the batch's include, as another file's: the warning says nothing
  # about the code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# A fast linker from Debian: mold, else lld. Sixty-odd test programs relink after every change of the library.
# Shared by the main build and the fuzz project.
include(CheckLinkerFlag)
foreach(_ld mold lld)
  check_linker_flag(CXX "-fuse-ld=${_ld}" QALMORA_HAS_LD_${_ld})
  if(QALMORA_HAS_LD_${_ld})
    add_link_options(-fuse-ld=${_ld})
    break()
  endif()
endforeach()

# The L classes are generated from the text tables (one per screen group) at build time.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_l10n_out ${CMAKE_BINARY_DIR}/generated/qalmora)
file(GLOB _l10n_tables CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/texts/*.tsv)
add_custom_command(
  OUTPUT ${_l10n_out}/l10n_texts.h ${_l10n_out}/l10n_texts.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_l10n_out}
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/gen_texts.py ${_l10n_out}/l10n_texts.h
          ${_l10n_out}/l10n_texts.cpp ${_l10n_tables}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/gen_texts.py ${_l10n_tables}
  COMMENT "Generating the localised texts" VERBATIM)
target_sources(app PRIVATE ${_l10n_out}/l10n_texts.h ${_l10n_out}/l10n_texts.cpp)

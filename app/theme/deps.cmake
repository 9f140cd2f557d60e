# Bundles the theme's font families, the icon font and the colour emoji font into app as uncompressed resources
# under :/fonts. The files come from Debian's font packages and, for Poppins, from the cache that
# scripts/deps/ui-fonts.sh fills. A missing file is left out with a warning; that family then falls back to the base
# font at run time.
set(_font_cache "$ENV{QALMORA_FONT_CACHE}")
if(NOT _font_cache)
  if(DEFINED ENV{XDG_CACHE_HOME})
    set(_font_cache "$ENV{XDG_CACHE_HOME}/qalmora/fonts")
  else()
    set(_font_cache "$ENV{HOME}/.cache/qalmora/fonts")
  endif()
endif()
set(_fonts_debian /usr/share/fonts)
set(_font_files
  ${_fonts_debian}/opentype/inter/Inter-Regular.otf
  ${_fonts_debian}/opentype/inter/Inter-Medium.otf
  ${_fonts_debian}/opentype/inter/Inter-SemiBold.otf
  ${_fonts_debian}/opentype/inter/Inter-Bold.otf
  ${_fonts_debian}/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf
  ${_fonts_debian}/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf
  ${_fonts_debian}/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf
  ${_font_cache}/poppins-0.4.1/Poppins_400Regular.ttf
  ${_font_cache}/poppins-0.4.1/Poppins_500Medium.ttf
  ${_font_cache}/poppins-0.4.1/Poppins_600SemiBold.ttf
  ${_font_cache}/poppins-0.4.1/Poppins_700Bold.ttf
  ${_fonts_debian}/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf
  ${_fonts_debian}/truetype/jetbrains-mono/JetBrainsMono-Medium.ttf
  ${_fonts_debian}/truetype/jetbrains-mono/JetBrainsMono-Bold.ttf
  ${_fonts_debian}/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf
  ${_fonts_debian}/truetype/noto/NotoColorEmoji.ttf
)
set(_font_dir ${CMAKE_BINARY_DIR}/generated/fonts)
file(MAKE_DIRECTORY ${_font_dir})
set(_qrc "<RCC>\n  <qresource prefix=\"/fonts\">\n")
foreach(_f IN LISTS _font_files)
  get_filename_component(_name ${_f} NAME)
  if(EXISTS ${_f})
    # Copied when the build is configured; a font package update re-runs the configure step.
    file(COPY_FILE ${_f} ${_font_dir}/${_name} ONLY_IF_DIFFERENT)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_f})
    string(APPEND _qrc "    <file>${_name}</file>\n")
  else()
    message(WARNING "font ${_f} not found: that family falls back to the base font (run scripts/install-deps)")
  endif()
endforeach()
string(APPEND _qrc "  </qresource>\n</RCC>\n")
file(CONFIGURE OUTPUT ${_font_dir}/fonts.qrc CONTENT "${_qrc}")
# Big resources go straight into an object file, without a huge generated C++ array for the 11 MB emoji font;
# uncompressed, so the font database reads them in place.
qt6_add_big_resources(_font_objects ${_font_dir}/fonts.qrc OPTIONS --no-compress)
target_sources(app PRIVATE ${_font_objects})

# The bundled clips of the Title and Main screens: the tutorial movie and the
# house advert, rendered by make_tutorial into ${LINEFRONT_ASSET_DIR}.
# Kept out of the tools/*.cpp glob: it needs FFmpeg, SDL2_ttf and fontconfig.
add_executable(make_tutorial ${CMAKE_CURRENT_LIST_DIR}/tutorial/make_tutorial.cpp)
target_link_libraries(make_tutorial PRIVATE PkgConfig::FFMPEG PkgConfig::SDL2 PkgConfig::FONTCONFIG)

set(LF_TUTORIAL_CLIP ${LINEFRONT_ASSET_DIR}/tutorial.mp4)
set(LF_HOUSE_AD_CLIP ${LINEFRONT_ASSET_DIR}/house_ad.mp4)
add_custom_command(
  OUTPUT ${LF_TUTORIAL_CLIP} ${LF_HOUSE_AD_CLIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LINEFRONT_ASSET_DIR}
  COMMAND make_tutorial ${LINEFRONT_ASSET_DIR}
  DEPENDS make_tutorial
  COMMENT "Rendering the tutorial movie and the house advert"
  VERBATIM)
add_custom_target(lf_tutorial_clip ALL DEPENDS ${LF_TUTORIAL_CLIP} ${LF_HOUSE_AD_CLIP})
if(TARGET lf_assets)
  add_dependencies(lf_assets lf_tutorial_clip)
endif()

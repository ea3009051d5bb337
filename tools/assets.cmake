# Generated assets: the generators run into ${LINEFRONT_ASSET_DIR} and only
# run again when a generator itself changes (the stamps depend on the programs).
target_link_libraries(make_clip PRIVATE PkgConfig::FFMPEG)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(gen_assets PRIVATE PkgConfig::LIBPNG)
# gen_assets' own parts (kept out of the tools/*.cpp glob, which makes programs).
target_sources(gen_assets PRIVATE ${CMAKE_CURRENT_LIST_DIR}/gen_assets/Skins.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/gen_assets/Sounds.cpp)

set(LF_ASSET_STAMP ${LINEFRONT_ASSET_DIR}/.gen_assets.stamp)
add_custom_command(
  OUTPUT ${LF_ASSET_STAMP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LINEFRONT_ASSET_DIR}
  COMMAND gen_assets ${LINEFRONT_ASSET_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${LF_ASSET_STAMP}
  DEPENDS gen_assets
  COMMENT "Generating sprites and sounds into ${LINEFRONT_ASSET_DIR}"
  VERBATIM)

set(LF_TEST_CLIP ${LINEFRONT_ASSET_DIR}/test_clip.mp4)
set(LF_BENCH_CLIP ${LINEFRONT_ASSET_DIR}/bench_clip_720p.mp4)
add_custom_command(
  OUTPUT ${LF_TEST_CLIP} ${LF_BENCH_CLIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LINEFRONT_ASSET_DIR}
  COMMAND make_clip ${LF_TEST_CLIP} 320 240 2 25 mpeg4
  COMMAND make_clip ${LF_BENCH_CLIP} 1280 720 4 30 libx264 busy
  DEPENDS make_clip
  COMMENT "Encoding the video test clips"
  VERBATIM)

add_custom_target(lf_assets ALL DEPENDS ${LF_ASSET_STAMP} ${LF_TEST_CLIP} ${LF_BENCH_CLIP})
add_dependencies(lf_media lf_assets)  # whatever draws or sounds has its assets

# The browser game: the game library on the web platform, and the site
# folder that serves it (site/): index.html, kirruvat.js and .wasm, and
# the title tune rendered to Ogg/Opus. Included from src/ in a build made
# with emscripten (tools/web-build.sh).
set(kirruvat_site "${PROJECT_BINARY_DIR}/site")
set(kirruvat_web_dir "${CMAKE_CURRENT_SOURCE_DIR}/platform/web")
set(kirruvat_tune_midi "${PROJECT_SOURCE_DIR}/assets/tune/4thmix.MID")

find_program(GZIP_PROGRAM gzip REQUIRED)

add_executable(kirruvat-web ${kirruvat_web_dir}/web_main.cpp ${kirruvat_web_dir}/web_platform.cpp
                           ${kirruvat_web_dir}/watch.cpp
                           ${kirruvat_web_dir}/page_score_store.cpp)
target_link_libraries(kirruvat-web PRIVATE kirruvat_replay kirruvat_game kirruvat_tune_file kirruvat_platform_atlas
                                           kirruvat_atlas_data kirruvat_warnings)
set_target_properties(kirruvat-web PROPERTIES OUTPUT_NAME kirruvat RUNTIME_OUTPUT_DIRECTORY "${kirruvat_site}"
                                              LINK_DEPENDS "${kirruvat_web_dir}/library.js;${kirruvat_web_dir}/watch.js;${kirruvat_web_dir}/page_store.js;${kirruvat_tune_midi}")
target_link_options(kirruvat-web PRIVATE
  -sENVIRONMENT=web
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=33554432
  "--js-library=${kirruvat_web_dir}/library.js"
  "--js-library=${kirruvat_web_dir}/watch.js"
  "--js-library=${kirruvat_web_dir}/page_store.js"
  # The tune file is checked at start-up as on the desktop.
  "--embed-file=${kirruvat_tune_midi}@/game/4thmix.MID")

# The page links to the README, served beside it as plain text.
add_custom_command(
  OUTPUT "${kirruvat_site}/index.html" "${kirruvat_site}/bench.html" "${kirruvat_site}/page_start.js"
         "${kirruvat_site}/README.txt" "${kirruvat_site}/icon.png" "${kirruvat_site}/index.html.gz"
         "${kirruvat_site}/bench.html.gz" "${kirruvat_site}/page_start.js.gz" "${kirruvat_site}/README.txt.gz"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${kirruvat_web_dir}/index.html" "${kirruvat_site}/index.html"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${kirruvat_web_dir}/bench.html" "${kirruvat_site}/bench.html"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${kirruvat_web_dir}/page_start.js" "${kirruvat_site}/page_start.js"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${PROJECT_SOURCE_DIR}/README.md" "${kirruvat_site}/README.txt"
  COMMAND ${GZIP_PROGRAM} -9 -n -k -f "${kirruvat_site}/index.html" "${kirruvat_site}/bench.html"
          "${kirruvat_site}/page_start.js" "${kirruvat_site}/README.txt"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${PROJECT_SOURCE_DIR}/assets/desktop/kirruvat.png"
          "${kirruvat_site}/icon.png"
  DEPENDS "${kirruvat_web_dir}/index.html" "${kirruvat_web_dir}/bench.html" "${kirruvat_web_dir}/page_start.js"
          "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/assets/desktop/kirruvat.png"
  VERBATIM)

# The tune as the desktop plays it: FluidSynth with the game's soundfont.
find_program(FLUIDSYNTH_PROGRAM fluidsynth REQUIRED)
find_program(OPUSENC_PROGRAM opusenc REQUIRED)
set(kirruvat_soundfont "/usr/share/sounds/sf2/TimGM6mb.sf2")
add_custom_command(
  OUTPUT "${kirruvat_site}/tune.opus"
  COMMAND ${FLUIDSYNTH_PROGRAM} -n -i -q -g 0.5 -r 48000 -T wav -F "${PROJECT_BINARY_DIR}/tune.wav"
          "${kirruvat_soundfont}" "${kirruvat_tune_midi}"
  COMMAND ${OPUSENC_PROGRAM} --quiet --bitrate 64 "${PROJECT_BINARY_DIR}/tune.wav" "${kirruvat_site}/tune.opus"
  DEPENDS "${kirruvat_tune_midi}"
  COMMENT "Rendering the title tune to Ogg/Opus"
  VERBATIM)

add_custom_target(kirruvat-site ALL DEPENDS "${kirruvat_site}/index.html" "${kirruvat_site}/tune.opus" kirruvat-web)

# Precompressed copies for servers that send gzip (kirruvat-ranking):
# the code and the pages, not the tune, which is compressed already.
add_custom_command(TARGET kirruvat-web POST_BUILD
  COMMAND ${GZIP_PROGRAM} -9 -n -k -f "${kirruvat_site}/kirruvat.js" "${kirruvat_site}/kirruvat.wasm"
  BYPRODUCTS "${kirruvat_site}/kirruvat.js.gz" "${kirruvat_site}/kirruvat.wasm.gz"
  VERBATIM)

# Installed where kirruvat-ranking serves it from by default.
install(DIRECTORY "${kirruvat_site}/" DESTINATION "${CMAKE_INSTALL_DATADIR}/kirruvat/play")

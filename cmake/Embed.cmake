# kirruvat_embed(<target> <namespace> <symbol> <files...>)
# Turns data files into a static library of byte arrays, so pictures and
# recordings are part of the program rather than files beside it. The
# generated source defines, for each file in order,
#   std::span<const std::uint8_t> <namespace>::<symbol>(int index)
# and <symbol>Count.
function(kirruvat_embed target namespace symbol)
  set(files ${ARGN})
  set(existing "")
  foreach(file IN LISTS files)
    # Files under the build tree are made by the build: depend on them
    # whether or not they exist yet.
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${file}" NORMALIZE made_by_build)
    if(EXISTS "${file}" OR made_by_build)
      list(APPEND existing "${file}")
    endif()
  endforeach()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNAMESPACE=${namespace} -DSYMBOL=${symbol}
            "-DFILES=${files}" -P "${PROJECT_SOURCE_DIR}/cmake/EmbedScript.cmake"
    DEPENDS ${existing} "${PROJECT_SOURCE_DIR}/cmake/EmbedScript.cmake"
    COMMENT "Embedding ${symbol}"
    VERBATIM)
  add_library(${target} STATIC "${out}")
  target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()

# The web interface inside the executable: a build-time packer turns ui/dist into one
# blob plus an index (Brotli-compressed where the build has Brotli, stored as is
# otherwise), linked in as the vantor_assets library.
add_executable(vantor_pack tools/pack/pack.cpp)
target_link_libraries(vantor_pack PRIVATE vantor_core)
vantor_strict(vantor_pack)

set(ASSET_DIR ${CMAKE_BINARY_DIR}/assets)
file(GLOB_RECURSE UI_FILES CONFIGURE_DEPENDS "${VANTOR_UI_DIST}/*")
add_custom_command(
  OUTPUT ${ASSET_DIR}/assets.bin ${ASSET_DIR}/assets_index.cpp ${ASSET_DIR}/assets_blob.S
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ASSET_DIR}
  COMMAND vantor_pack ${VANTOR_UI_DIST} ${ASSET_DIR}
  DEPENDS vantor_pack ${UI_FILES}
  COMMENT "Packing the web interface from ${VANTOR_UI_DIST}"
  VERBATIM)
add_library(vantor_assets STATIC ${ASSET_DIR}/assets_index.cpp ${ASSET_DIR}/assets_blob.S)
set_source_files_properties(${ASSET_DIR}/assets_blob.S PROPERTIES OBJECT_DEPENDS ${ASSET_DIR}/assets.bin)
target_link_libraries(vantor_assets PUBLIC vantor_core)
vantor_strict(vantor_assets)

# The program's own pages (welcome and error page): built from web/ into ${CMAKE_BINARY_DIR}/dist, then
# compressed and compiled into selvaro_config; the asset server that answers
# the program's own origin goes into selvaro_shell with the Brotli decoder.

set(SELVARO_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
file(GLOB_RECURSE SELVARO_WEB_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/*)

# The script and style sheet get content-hashed names under dist/assets/, known
# only once built; dist/index.html stands for the whole page.
add_custom_command(
  OUTPUT ${SELVARO_DIST_DIR}/index.html ${GENERATED_DIR}/stored_assets_data.cpp
  COMMAND ${SELVARO_PYTHON} ${PROJECT_SOURCE_DIR}/tools/build_web_assets.py
          --web ${PROJECT_SOURCE_DIR}/web
          --dist ${SELVARO_DIST_DIR}
          --cpp ${GENERATED_DIR}/stored_assets_data.cpp
          --service-origin ${SELVARO_SERVICE_ORIGIN}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/build_web_assets.py ${PROJECT_SOURCE_DIR}/tools/cpp_source.py ${SELVARO_WEB_SOURCES}
  COMMENT "Building the welcome page"
  VERBATIM)

target_sources(selvaro_config PRIVATE ${GENERATED_DIR}/stored_assets_data.cpp)
target_sources(selvaro_shell PRIVATE shell/asset_server.cpp)

if(WIN32)
  # Brotli's decoder for MinGW, compiled from Debian's source package
  # (tools/install-deps.sh unpacks it).
  set(SELVARO_BROTLI_SOURCE_DIR /usr/local/src/selvaro-deps/brotli CACHE PATH
      "Unpacked Brotli source tree whose decoder the Windows build compiles")
  file(GLOB SELVARO_BROTLI_DECODER_SOURCES
       ${SELVARO_BROTLI_SOURCE_DIR}/c/common/*.c ${SELVARO_BROTLI_SOURCE_DIR}/c/dec/*.c)
  if(NOT SELVARO_BROTLI_DECODER_SOURCES)
    message(FATAL_ERROR "No Brotli sources in ${SELVARO_BROTLI_SOURCE_DIR}; run tools/install-deps.sh "
                        "or set SELVARO_BROTLI_SOURCE_DIR")
  endif()
  add_library(selvaro_brotlidec STATIC ${SELVARO_BROTLI_DECODER_SOURCES})
  target_include_directories(selvaro_brotlidec PUBLIC ${SELVARO_BROTLI_SOURCE_DIR}/c/include)
  # Third-party code: its warnings are not ours to fix.
  target_compile_options(selvaro_brotlidec PRIVATE -w)
  target_link_libraries(selvaro_shell PRIVATE selvaro_brotlidec)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  target_link_libraries(selvaro_shell PRIVATE PkgConfig::BROTLIDEC)
endif()

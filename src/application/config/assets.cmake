# The program's own pages (welcome and error page): built from web/ into ${CMAKE_BINARY_DIR}/dist, then
# compressed and compiled into selvaro_config; the shell's asset server
# answers the program's own origin with them.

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

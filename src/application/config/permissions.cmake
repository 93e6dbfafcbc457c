# The page permission table: resolved at build time from the permission
# catalogues and the capability declarations, compiled in as static data.
set(SELVARO_PERMISSION_CATALOGUES ${CMAKE_CURRENT_SOURCE_DIR}/permissions/catalogues.json)
# Declarations in grant order: a command's grants follow this order.
set(SELVARO_CAPABILITIES
  ${CMAKE_CURRENT_SOURCE_DIR}/capabilities/main.json
  ${CMAKE_CURRENT_SOURCE_DIR}/capabilities/quick.json)

add_custom_command(
  OUTPUT ${GENERATED_DIR}/page_permission_table.cpp
  COMMAND ${SELVARO_PYTHON} ${PROJECT_SOURCE_DIR}/tools/resolve_permissions.py
          ${SELVARO_PERMISSION_CATALOGUES} ${SELVARO_CAPABILITIES} ${GENERATED_DIR}/page_permission_table.cpp
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/resolve_permissions.py ${PROJECT_SOURCE_DIR}/tools/cpp_source.py
          ${SELVARO_PERMISSION_CATALOGUES}
          ${SELVARO_CAPABILITIES}
  VERBATIM)

target_sources(selvaro_config PRIVATE ${GENERATED_DIR}/page_permission_table.cpp)

# selvaro_embed_text(<output.cpp> NAMESPACE <ns> HEADER <header> TEXTS <Name> <file> [<Name> <file>...])
#
# Compiles text files (page scripts, interface descriptions) into <output.cpp>
# as `extern const std::string_view <Name>` constants in <ns>, declared in
# <header>. Relative files are taken from the calling folder; the output is
# made again when one of them or the generator changes.
function(selvaro_embed_text output)
  cmake_parse_arguments(PARSE_ARGV 1 EMBED "" "NAMESPACE;HEADER" "TEXTS")
  list(LENGTH EMBED_TEXTS count)
  math(EXPR odd "${count} % 2")
  if(NOT EMBED_NAMESPACE OR NOT EMBED_HEADER OR count EQUAL 0 OR odd)
    message(FATAL_ERROR "selvaro_embed_text(${output}): NAMESPACE, HEADER and TEXTS as name-file pairs are needed")
  endif()
  set(pairs)
  set(files)
  math(EXPR last "${count} - 1")
  foreach(index RANGE 0 ${last} 2)
    math(EXPR file_index "${index} + 1")
    list(GET EMBED_TEXTS ${index} name)
    list(GET EMBED_TEXTS ${file_index} file)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND pairs ${name}=${file})
    list(APPEND files ${file})
  endforeach()
  set(generator ${PROJECT_SOURCE_DIR}/tools/embed_text.py)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${SELVARO_PYTHON} ${generator} ${output} ${EMBED_NAMESPACE} ${EMBED_HEADER} ${pairs}
    DEPENDS ${generator} ${files}
    VERBATIM)
endfunction()

# Compiles every file of web/ into the executable. A small host tool (cmake/embed_web.cpp) turns the
# files into one generated C++ source with a sorted table name -> bytes; the server never reads web/
# from disk at run time. The glob is re-evaluated on every build, so adding a web file needs no edit.
add_executable(halvane_embed_web ${CMAKE_CURRENT_LIST_DIR}/embed_web.cpp)
file(GLOB HALVANE_WEB_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*)
set(HALVANE_EMBEDDED_WEB_CPP ${CMAKE_BINARY_DIR}/generated/embedded_web.cpp)
add_custom_command(
  OUTPUT ${HALVANE_EMBEDDED_WEB_CPP}
  COMMAND halvane_embed_web ${HALVANE_EMBEDDED_WEB_CPP} ${HALVANE_WEB_FILES}
  DEPENDS halvane_embed_web ${HALVANE_WEB_FILES}
  COMMENT "Embedding web/ (${CMAKE_SOURCE_DIR}/web)"
  VERBATIM)

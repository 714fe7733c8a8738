# Compiles every file of web/ into the executable. A small host tool (cmake/embed_web.cpp) turns the
# files into one generated C++ source with a sorted table name -> bytes; the server never reads web/
# from disk at run time. The glob is re-evaluated on every build, so adding a web file needs no edit.
# A cross build compiles the tool for the build machine (with its own C++ compiler), since it runs
# during the build.
if(CMAKE_CROSSCOMPILING)
  set(embed_tool ${CMAKE_BINARY_DIR}/host-tools/halvane_embed_web)
  set(embed_source ${CMAKE_CURRENT_LIST_DIR}/embed_web.cpp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${embed_source})
  if(NOT EXISTS ${embed_tool} OR ${embed_source} IS_NEWER_THAN ${embed_tool})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host-tools)
    execute_process(COMMAND c++ -std=c++17 -O1 -o ${embed_tool} ${embed_source} RESULT_VARIABLE built)
    if(NOT built EQUAL 0)
      message(FATAL_ERROR "cannot build the host tool ${embed_tool}")
    endif()
  endif()
  add_executable(halvane_embed_web IMPORTED)
  set_target_properties(halvane_embed_web PROPERTIES IMPORTED_LOCATION ${embed_tool})
else()
  add_executable(halvane_embed_web ${CMAKE_CURRENT_LIST_DIR}/embed_web.cpp)
endif()
file(GLOB HALVANE_WEB_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*)
set(HALVANE_EMBEDDED_WEB_CPP ${CMAKE_BINARY_DIR}/generated/embedded_web.cpp)
add_custom_command(
  OUTPUT ${HALVANE_EMBEDDED_WEB_CPP}
  COMMAND halvane_embed_web ${HALVANE_EMBEDDED_WEB_CPP} ${HALVANE_WEB_FILES}
  DEPENDS halvane_embed_web ${HALVANE_WEB_FILES}
  COMMENT "Embedding web/ (${CMAKE_SOURCE_DIR}/web)"
  VERBATIM)

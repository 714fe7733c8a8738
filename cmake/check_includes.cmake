# Fails when a source under ROOT includes a project header by anything but its layer folder.
#   cmake -DROOT=<src folder> [-DSTAMP=<file to touch on success>] -P check_includes.cmake
#
# The layer rule rests on the include roots: a layer sees only the folders below it. But a quoted
# include is looked up next to the including file before any root, so "../rules/validation.h"
# from src/store, or a bare "spec_import.h" from src/spec/field_index.cpp (its own, lower layer),
# would compile past the rule. So every quoted include must start with a folder of ROOT
# ("store/model.h") and hold no "." or ".." part; then only the roots can resolve it.
if(NOT ROOT OR NOT IS_DIRECTORY "${ROOT}")
  message(FATAL_ERROR "check_includes: ROOT must name the source folder")
endif()

file(GLOB entries LIST_DIRECTORIES true RELATIVE "${ROOT}" "${ROOT}/*")
set(layers)
foreach(entry ${entries})
  if(IS_DIRECTORY "${ROOT}/${entry}")
    list(APPEND layers "${entry}")
  endif()
endforeach()

file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/*.h" "${ROOT}/*.hpp" "${ROOT}/*.cpp" "${ROOT}/*.cc")
list(SORT sources)
set(problems 0)
foreach(source ${sources})
  file(STRINGS "${ROOT}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    if(NOT line MATCHES "\"([^\"]*)\"")
      continue()
    endif()
    set(included "${CMAKE_MATCH_1}")
    set(why "")
    if(included MATCHES "(^|/)\\.\\.?(/|$)")
      set(why "a relative path")
    elseif(NOT included MATCHES "^([^/]+)/.")
      set(why "no layer folder")
    else()
      list(FIND layers "${CMAKE_MATCH_1}" known)
      if(known EQUAL -1)
        set(why "\"${CMAKE_MATCH_1}/\" is no layer folder")
      endif()
    endif()
    if(why)
      message("${source}: #include \"${included}\": ${why}; include headers as \"<layer>/<file>\"")
      math(EXPR problems "${problems} + 1")
    endif()
  endforeach()
endforeach()

if(problems GREATER 0)
  message(FATAL_ERROR "${problems} include(s) go past the layer include roots")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()

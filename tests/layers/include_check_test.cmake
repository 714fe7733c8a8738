# Runs the include check on a small source tree and compares what it reports.
#   cmake -DCHECK=<cmake/check_includes.cmake> -DWORK=<scratch folder> -P include_check_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/good/util/text.h" "#pragma once\n#include <string>\n")
file(WRITE "${WORK}/good/store/store.cpp"
     "#include \"store/store.h\"\n  #  include \"util/text.h\"\n#include <vector>\n// #include \"../not/code.h\" in a comment\n")
file(WRITE "${WORK}/good/store/store.h" "#pragma once\n#include \"util/text.h\"\n")

file(COPY "${WORK}/good/" DESTINATION "${WORK}/bad")
file(WRITE "${WORK}/bad/store/relative.cpp" "#include \"store/store.h\"\n#include \"../rules/validation.h\"\n")
file(WRITE "${WORK}/bad/spec/field_index.cpp" "#include \"spec_import.h\"\n")
file(WRITE "${WORK}/bad/spec/inner.cpp" "#include \"spec/./x.h\"\n#include \"util/../store/store.h\"\n")
file(WRITE "${WORK}/bad/util/outside.h" "#include \"build/generated.h\"\n")

function(run root out code)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${root} -P "${CHECK}"
                  OUTPUT_VARIABLE o ERROR_VARIABLE e RESULT_VARIABLE r)
  set(${out} "${o}${e}" PARENT_SCOPE)
  set(${code} "${r}" PARENT_SCOPE)
endfunction()

run("${WORK}/good" out code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "a tree with only layer includes was refused:\n${out}")
endif()

run("${WORK}/bad" out code)
if(code EQUAL 0)
  message(FATAL_ERROR "a tree with includes past the roots was accepted:\n${out}")
endif()
set(expected
    "spec/field_index.cpp: #include \"spec_import.h\": no layer folder"
    "spec/inner.cpp: #include \"spec/./x.h\": a relative path"
    "spec/inner.cpp: #include \"util/../store/store.h\": a relative path"
    "store/relative.cpp: #include \"../rules/validation.h\": a relative path"
    "util/outside.h: #include \"build/generated.h\": \"build/\" is no layer folder"
    "5 include(s) go past the layer include roots")
foreach(line ${expected})
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing from the report: ${line}\nreport:\n${out}")
  endif()
endforeach()
string(REGEX MATCHALL "#include" reported "${out}")
list(LENGTH reported n)
if(NOT n EQUAL 5)
  message(FATAL_ERROR "expected 5 reported includes, got ${n}:\n${out}")
endif()

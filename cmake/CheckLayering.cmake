# Refuses an include of an engine folder from a folder below it in the stack. The include roots of
# the folder libraries refuse it for every file that is compiled; this scan also covers headers that
# only folders above include.
#   cmake -DROOT=<folder of the engine folders> -DSTACK=<folders top to bottom, joined by |>
#         -DSTAMP=<file written when the stack holds> -P CheckLayering.cmake
string(REPLACE "|" ";" stack "${STACK}")
set(faults "")
list(LENGTH stack count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET stack ${i} folder)
  # The folders above this one: index 0 .. i-1.
  set(above "")
  if(i GREATER 0)
    math(EXPR top "${i} - 1")
    foreach(j RANGE ${top})
      list(GET stack ${j} name)
      list(APPEND above ${name})
    endforeach()
  endif()
  if(NOT above)
    continue()
  endif()
  list(JOIN above "|" above_pattern)
  file(GLOB_RECURSE files "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.inl"
       "${ROOT}/${folder}/*.inc")
  foreach(f IN LISTS files)
    file(STRINGS "${f}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](\\.\\./)*(${above_pattern})/")
    foreach(h IN LISTS hits)
      file(RELATIVE_PATH rel "${ROOT}" "${f}")
      string(STRIP "${h}" h)
      string(APPEND faults "  ${rel}: ${h}\n")
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "An engine folder includes a folder above it (stack, top to bottom: ${stack}):\n${faults}")
endif()
file(TOUCH "${STAMP}")

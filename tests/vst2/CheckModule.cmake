# Checks of the built plugin library from outside.
#   MODE exports: NM, MODULE. The defined dynamic symbols must be exactly the functions
#     VSTPluginMain and main. The export list keeps everything else local, linker-made
#     symbols such as _init and _fini included, so no exception is made for them.
#   MODE exports with OBJDUMP instead of NM (Windows): the DLL's export table must name
#     exactly VSTPluginMain and main, both at the same address.
#   MODE cli: HOST, MODULE, EXPECT. glimmerax-testhost must load the library, exit 0 and
#     print text matching the regular expression EXPECT.
if(MODE STREQUAL "exports" AND DEFINED OBJDUMP)
  execute_process(COMMAND ${OBJDUMP} -p ${MODULE}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${MODULE} failed (${status}):\n${err}")
  endif()
  # The name table, one "[   0] VSTPluginMain" line per exported name.
  if(NOT out MATCHES "\\[Ordinal/Name Pointer\\] Table\n(([^\n]+\n)*)")
    message(FATAL_ERROR "${MODULE} has no export name table:\n${out}")
  endif()
  string(REGEX REPLACE "\n$" "" table "${CMAKE_MATCH_1}")
  string(REPLACE "\n" ";" lines "${table}")
  set(found "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*\\[ *[0-9]+\\] ([^ \t]+)$")
      message(FATAL_ERROR "unexpected objdump export line: '${line}'")
    endif()
    list(APPEND found ${CMAKE_MATCH_1})
  endforeach()
  list(SORT found)
  if(NOT found STREQUAL "VSTPluginMain;main")
    message(FATAL_ERROR "exports are '${found}', expected 'VSTPluginMain;main':\n${out}")
  endif()
  # One function under two names: the address table holds the same address twice.
  string(REGEX MATCHALL "\\[ *[0-9]+\\] \\+base\\[ *[0-9]+\\] +[0-9a-fA-F]+ Export RVA"
         rva_lines "${out}")
  set(addresses "")
  foreach(line IN LISTS rva_lines)
    string(REGEX REPLACE ".*\\] +([0-9a-fA-F]+) Export RVA" "\\1" address "${line}")
    list(APPEND addresses ${address})
  endforeach()
  list(REMOVE_DUPLICATES addresses)
  list(LENGTH addresses distinct)
  if(NOT distinct EQUAL 1)
    message(FATAL_ERROR
            "VSTPluginMain and main are not one function (addresses '${addresses}'):\n${out}")
  endif()
elseif(MODE STREQUAL "exports")
  execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} -D --defined-only ${MODULE} failed (${status}):\n${err}")
  endif()
  string(REGEX REPLACE "\n$" "" out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  set(found "")
  foreach(line IN LISTS lines)
    # "<address> <type> <name>[@<version>]"
    if(NOT line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^@ ]+)")
      message(FATAL_ERROR "unexpected nm line: '${line}'")
    endif()
    set(type ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    if(NOT type STREQUAL "T")
      message(FATAL_ERROR "${name} is exported as '${type}', not as a function (T):\n${out}")
    endif()
    list(APPEND found ${name})
  endforeach()
  list(SORT found)
  if(NOT found STREQUAL "VSTPluginMain;main")
    message(FATAL_ERROR "exports are '${found}', expected 'VSTPluginMain;main':\n${out}")
  endif()
elseif(MODE STREQUAL "cli")
  execute_process(COMMAND ${HOST} --blocks 30 ${MODULE}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "glimmerax-testhost exited with ${status}:\n${out}${err}")
  endif()
  if(NOT out MATCHES "${EXPECT}")
    message(FATAL_ERROR "glimmerax-testhost printed no match for '${EXPECT}':\n${out}")
  endif()
else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()

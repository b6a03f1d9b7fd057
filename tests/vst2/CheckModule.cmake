# Checks of the built plugin library from outside.
#   MODE exports: NM, MODULE. The defined dynamic symbols must be exactly the functions
#     VSTPluginMain and main. The export list keeps everything else local, linker-made
#     symbols such as _init and _fini included, so no exception is made for them.
#   MODE cli: HOST, MODULE, EXPECT. glimmerax-testhost must load the library, exit 0 and
#     print text matching the regular expression EXPECT.
if(MODE STREQUAL "exports")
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

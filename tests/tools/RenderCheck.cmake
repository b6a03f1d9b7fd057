# Runs glimmerax-render and checks the result.
#   RENDER    the program
#   SCRIPT, EXPECTED, ACTUAL, WORK [, SAVED [, SAVED_SIZE, SAVED_HEAD] [, SAVED_EQUALS]]
#             golden mode: render a copy of SCRIPT in the fresh folder WORK, beside copies
#             of the state files (*.gxstate) of its folder, so that what it saves stays
#             out of the sources; stdout must equal EXPECTED byte for byte (a differing
#             rendering is kept in ACTUAL). SAVED names a file the script must have saved
#             in WORK: SAVED_SIZE bytes long and starting with the text SAVED_HEAD, or
#             equal to the file SAVED_EQUALS byte for byte
#   ARGS, STATUS [, STDERR] [, MIDI]
#             command-line mode: the exit status must be STATUS, stderr must match the
#             regular expression STDERR, and MIDI must be a MIDI file afterwards
if(DEFINED SCRIPT)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  get_filename_component(script_dir ${SCRIPT} DIRECTORY)
  get_filename_component(script_name ${SCRIPT} NAME)
  file(GLOB states ${script_dir}/*.gxstate)
  file(COPY ${SCRIPT} ${states} DESTINATION ${WORK})
  execute_process(COMMAND ${RENDER} ${WORK}/${script_name} OUTPUT_VARIABLE out
                  ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "glimmerax-render ${SCRIPT} exited with ${status}:\n${err}")
  endif()
  file(READ ${EXPECTED} expected)
  if(NOT out STREQUAL expected)
    file(WRITE ${ACTUAL} "${out}")
    message(FATAL_ERROR "rendering of ${SCRIPT} differs from ${EXPECTED}; it is in ${ACTUAL}:\n${out}")
  endif()
  if(DEFINED SAVED)
    set(saved ${WORK}/${SAVED})
    if(NOT EXISTS ${saved})
      message(FATAL_ERROR "${SCRIPT} saved no ${SAVED}")
    endif()
    if(DEFINED SAVED_SIZE)
      file(SIZE ${saved} size)
      string(LENGTH "${SAVED_HEAD}" head_length)
      file(READ ${saved} head LIMIT ${head_length})
      if(NOT size EQUAL SAVED_SIZE OR NOT head STREQUAL SAVED_HEAD)
        message(FATAL_ERROR "${saved}: ${size} bytes starting '${head}', expected ${SAVED_SIZE} bytes starting '${SAVED_HEAD}'")
      endif()
    endif()
    if(DEFINED SAVED_EQUALS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${saved} ${SAVED_EQUALS}
                      RESULT_VARIABLE differs)
      if(NOT differs EQUAL 0)
        message(FATAL_ERROR "${saved} differs from ${SAVED_EQUALS}")
      endif()
    endif()
  endif()
  return()
endif()

if(DEFINED MIDI)
  file(REMOVE ${MIDI})
  get_filename_component(midi_dir ${MIDI} DIRECTORY)
  file(MAKE_DIRECTORY ${midi_dir})
endif()
execute_process(COMMAND ${RENDER} ${ARGS} OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE status)
if(NOT status EQUAL STATUS)
  message(FATAL_ERROR "glimmerax-render ${ARGS}: exit status ${status}, expected ${STATUS}\n${err}")
endif()
if(DEFINED STDERR AND NOT err MATCHES "${STDERR}")
  message(FATAL_ERROR "glimmerax-render ${ARGS}: stderr does not match '${STDERR}':\n${err}")
endif()
if(DEFINED MIDI)
  if(NOT EXISTS ${MIDI})
    message(FATAL_ERROR "glimmerax-render ${ARGS} wrote no ${MIDI}")
  endif()
  file(READ ${MIDI} head LIMIT 4 HEX)
  if(NOT head STREQUAL "4d546864")
    message(FATAL_ERROR "${MIDI} does not start with MThd")
  endif()
endif()

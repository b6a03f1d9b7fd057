# Runs glimmerax-render and checks the result.
#   RENDER    the program
#   SCRIPT, EXPECTED, ACTUAL
#             golden mode: render SCRIPT; stdout must equal EXPECTED byte for byte
#             (a differing rendering is kept in ACTUAL)
#   ARGS, STATUS [, STDERR] [, MIDI]
#             command-line mode: the exit status must be STATUS, stderr must match the
#             regular expression STDERR, and MIDI must be a MIDI file afterwards
if(DEFINED SCRIPT)
  execute_process(COMMAND ${RENDER} ${SCRIPT} OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "glimmerax-render ${SCRIPT} exited with ${status}:\n${err}")
  endif()
  file(READ ${EXPECTED} expected)
  if(NOT out STREQUAL expected)
    file(WRITE ${ACTUAL} "${out}")
    message(FATAL_ERROR "rendering of ${SCRIPT} differs from ${EXPECTED}; it is in ${ACTUAL}:\n${out}")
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

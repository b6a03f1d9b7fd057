# Checks the LV2 bundle's Turtle against the LV2 specifications with lv2_validate (sordi).
# cmake -DLV2_VALIDATE=... -DBUNDLE=.../Glimmerax.lv2 -P ValidateLv2Bundle.cmake
file(GLOB ttl ${BUNDLE}/*.ttl)
execute_process(COMMAND ${LV2_VALIDATE} ${ttl}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCH "Found ([0-9]+) errors" found "${out}${err}")
if(NOT rc EQUAL 0 OR NOT CMAKE_MATCH_1 STREQUAL "0" OR "${out}${err}" MATCHES "warning:")
  message(FATAL_ERROR "lv2_validate (${rc}):\n${out}\n${err}")
endif()
message(STATUS "lv2_validate: no errors, no warnings")

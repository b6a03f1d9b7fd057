# Builds one probe target and passes when the compiler could not find the probe's header
# (any other outcome, a clean build included, fails).
#   cmake -DBUILD_DIR=<dir> -DTARGET=<probe target> -DHEADER=<header> -P CheckProbe.cmake
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "${TARGET}: ${HEADER} compiled, but the layer may not use it")
endif()
string(REPLACE "." "\\." header_re "${HEADER}")
# gcc: "kvX.h: No such file or directory"; clang: "'kvX.h' file not found".
if(NOT out MATCHES "${header_re}(: No such file|' file not found)")
  message(FATAL_ERROR "${TARGET} failed for another reason than a missing ${HEADER}:\n${out}")
endif()

# Fails when a Windows DLL or program imports a DLL outside the system's own: a plugin is
# copied alone into a host's plugin folder, so anything else would be missing there.
#   OBJDUMP  x86_64-w64-mingw32-objdump
#   FILE     the DLL or program
# Run with cmake -P, as a POST_BUILD step of the plugin.
# OPENGL32 ships with every Windows: the editor window draws through it.
set(allowed
  KERNEL32 USER32 GDI32 SHELL32 OLE32 OLEAUT32 ADVAPI32 SHLWAPI COMDLG32 WS2_32 OPENGL32
  msvcrt ucrtbase "api-ms-win-crt-[a-z0-9-]+")

execute_process(COMMAND ${OBJDUMP} -p ${FILE}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${FILE} failed (${status}):\n${err}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${out}")
if(NOT lines)
  message(FATAL_ERROR "${FILE}: objdump shows no imported DLL at all; is it a PE file?")
endif()
set(foreign "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^DLL Name: *" "" dll "${line}")
  string(STRIP "${dll}" dll)
  set(ok FALSE)
  foreach(pattern IN LISTS allowed)
    string(TOUPPER "^${pattern}\\.DLL$" upper)
    string(TOUPPER "${dll}" dll_upper)
    if(dll_upper MATCHES "${upper}")
      set(ok TRUE)
      break()
    endif()
  endforeach()
  if(NOT ok)
    list(APPEND foreign ${dll})
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "${FILE} imports DLLs that are not part of Windows: ${foreign}\n"
                      "(link the compiler's runtime statically)")
endif()

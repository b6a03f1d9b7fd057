# The DPF source tree, added once for the whole build: the window adapter (DGL) and the
# format wrappers both use it.
set(DPF_DIR "/usr/share/dpf" CACHE PATH "DPF source tree (Debian's dpf-source)")
if(NOT EXISTS ${DPF_DIR}/cmake/DPF-plugin.cmake)
  message(FATAL_ERROR "DPF not found in ${DPF_DIR}: install dpf-source")
endif()
if(NOT COMMAND dpf__add_dgl_opengl)
  # An out-of-tree source needs a binary folder; SYSTEM keeps DPF's headers out of our
  # warnings, and DPF's own sources never get our warning flags.
  add_subdirectory(${DPF_DIR} ${CMAKE_BINARY_DIR}/dpf EXCLUDE_FROM_ALL SYSTEM)
endif()

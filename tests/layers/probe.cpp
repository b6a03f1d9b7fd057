// Compiled with the include scope of one layer: the header it names must not be found.
#include GLIMMERAX_PROBE_HEADER

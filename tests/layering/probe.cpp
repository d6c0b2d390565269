// Compiled against one library with PROBE_HEADER naming one header: it
// builds only when that library may include the header.
#include PROBE_HEADER

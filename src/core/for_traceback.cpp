// Stack traceback.  The stack walk and the ".trace" lookup are not in yet: the traceback is
// empty and the line is left as it was.
#include "core/traceback.h"

extern "C" std::int32_t tbk_append_traceback(void*, char*, std::uint32_t) { return 0; }

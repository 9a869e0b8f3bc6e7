// Unformatted sequential WRITE.  Until it is built, nothing is ever left pending in the
// byte-blocked form, so finishing it has nothing to do.
#include "units/for_lub.h"

extern "C" int for__wseq_flush_pending(for_lub*) { return 0; }

/* Everything compiled code sees of the run-time library. */
#ifndef ZORBELRT_H
#define ZORBELRT_H

#include "zorbelrt/config.h"

#include "zorbelrt/arrays.h"
#include "zorbelrt/cfi.h"
#include "zorbelrt/core.h"
#include "zorbelrt/cvt.h"
#include "zorbelrt/cvt_foreign.h"
#include "zorbelrt/cvt_real.h"
#include "zorbelrt/diagnostics.h"
#include "zorbelrt/dope_vector.h"
#include "zorbelrt/derived_type.h"
#include "zorbelrt/dyncom.h"
#include "zorbelrt/fmt.h"
#include "zorbelrt/fpe.h"
#include "zorbelrt/intrinsics.h"
#include "zorbelrt/iocb.h"
#include "zorbelrt/listio.h"
#include "zorbelrt/positioning.h"
#include "zorbelrt/transfer.h"
#include "zorbelrt/posix_io.h"
#include "zorbelrt/portlib.h"
#include "zorbelrt/console.h"
#include "zorbelrt/termination.h"
#include "zorbelrt/traceback.h"
#include "zorbelrt/units.h"
#include "zorbelrt/inquire.h"
#include "zorbelrt/errquery.h"
#include "zorbelrt/aio.h"
#include "zorbelrt/math_entry.h"
#include "zorbelrt/bits.h"
#include "zorbelrt/real_model.h"
#include "zorbelrt/ieee.h"
#include "zorbelrt/omp.h"

#endif

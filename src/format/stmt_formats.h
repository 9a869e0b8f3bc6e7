// The formats compiled for the running statements of this thread (for__compile_statement_format),
// freed when their unit is released (for__end_format_statement).  Every release looks first
// whether there are any: where the object format has it (ELF), without a call.
#pragma once

namespace zrt::fmt {

struct statement_format;
#if defined(__ELF__)
extern constinit thread_local statement_format* statement_formats
    __attribute__((tls_model("initial-exec")));
#else
extern constinit thread_local statement_format* statement_formats;
#endif

// False: no release of this thread has a format to free.
inline bool statement_formats_kept() { return statement_formats != nullptr; }

}  // namespace zrt::fmt

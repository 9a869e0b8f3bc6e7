// The platform open: connects a unit to a file, console or device from an OPEN block.
#pragma once

#include <cstdint>

#include "units/for_lub.h"
#include "units/open_block.h"

extern "C" {
// 0 (connected) or a run-time error number; on an error the caller discards the unit.
int for__open_proc(for_open_block* block, for_lub* unit);

// Connects a unit that a statement uses before any OPEN, by the default rules.  Codes of
// the value tables or -1 (INQUIRE).  0 or the platform open's error.
int for__open_default_unit(for_lub* unit, std::int32_t access, std::int32_t status,
                           std::int32_t form);

// The USEROPEN= routine: the file name, the addresses of the desired access and share
// mode, no security attributes, the addresses of the disposition and of the flags and
// attributes, no template, the address of the unit number and the name's length.  It
// returns the handle, or -1.
using for_useropen_fn = std::intptr_t (*)(const char* name, std::uint32_t* access,
                                          std::uint32_t* share, void* security,
                                          std::uint32_t* disposition, std::uint32_t* flags,
                                          void* template_handle, std::int32_t* unit,
                                          std::int32_t name_length);
}

namespace zrt::units {
// The value of FOR_DO_NOT_CACHE_DIRECT_FILE lists the unit.
bool no_cache_listed(const char* value, std::int32_t unit);
// The option text of for_fdopen, already upper-cased and without white space, into the
// block: 0 or 22.
int parse_fdopen_options(const char* text, for_open_block* block);
}  // namespace zrt::units

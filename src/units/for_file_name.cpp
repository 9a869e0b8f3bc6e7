// File naming: FILE=, DEFAULTFILE=, the FOR_ and FORTn variables, the standard handles,
// the command line, the console prompt, "fort.%d", temporary names and full path names.
#include "units/for_file_name.h"

#include <cstdio>
#include <cstring>

#include "core/diagnostics.h"
#include "records/io_stmt.h"
#include "core/runtime.h"
#include "platform/diag.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "records/for_get.h"
#include "records/records.h"
#include "units/for_close.h"
#include "units/for_io_env.h"
#include "units/for_keyword_value.h"
#include "units/for_nt_open_proc.h"
#include "units/units.h"
#include "zorbelrt/core.h"

extern "C" {
// A real naming moves this on by one for each argument it takes, so successive units get
// successive arguments. A trial reads it without moving it.
std::int32_t for__next_arg_index = 1;
}

namespace {

using namespace zrt::lub;

constexpr std::size_t kNameMax = 260;
constexpr int kNameError = 43;
constexpr int kEndOfFile = 24;
constexpr int kOpenFailure = 30;

// A view into someone else's characters: it owns nothing, is not zero-terminated and is valid only
// as long as the text it points into.
struct span {
  const char* p;
  std::size_t n;
};

// Leading blanks skipped, trailing blanks and zero bytes dropped.
span trimmed(const char* p, std::size_t n) {
  // Blank text gives length 0, which callers take as no name. Zero bytes are dropped at the end
  // but not at the front.
  std::size_t i = 0;
  while (i < n && p[i] == ' ') ++i;
  while (n > i && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
  return {p + i, n - i};
}

// A zero byte inside a name would end it early and name another file.
bool inner_nul(span s) { return s.n > 0 && std::memchr(s.p, '\0', s.n) != nullptr; }

void put(char* out, span s) {
  std::memcpy(out, s.p, s.n);
  out[s.n] = '\0';
}

// A variable naming a file: false when absent; a value of 261 characters or more is an
// empty name.
bool env_name(const char* var, char* out) {
  const long n = zrt::units::env_read(var, out, kNameMax + 1);
  // Absent and empty differ: an empty variable still returns true, so it stops the search for
  // other names in choose.
  if (n < 0) return false;
  if (n > static_cast<long>(kNameMax)) out[0] = '\0';
  return true;
}

// What the naming steps share. In a trial the steps must neither write to the unit nor leave a
// file or a used argument behind.
struct naming {
  for_lub* u;
  const for_name_spec* s;
  char* out;
  std::int32_t* open_here;
  bool trial;
  int bind = -1;  // standard handle to bind: 0 input, 1 output, 2 error
};

int prompt_for_name(for_lub* u, char* out);

// Step 11: a new temporary file.
int temporary_name(naming& c, const char* dir, bool dir_given) {
  // A trial has no name to offer, since the real one is not known until the file is created. An
  // empty name stands for it.
  if (c.trial) {
    c.out[0] = '\0';
    return 0;
  }
  const bool relative = (c.u->naming_flags & name_relative) != 0;
  char where[kNameMax + 1];
  where[0] = '\0';
  bool dot = false;
  // The folder comes from DEFAULTFILE=, else the current folder under the relative option, else
  // FORT_TMPDIR, else the system's temporary folder. A blank DEFAULTFILE= falls through to the
  // later choices. The FORT_TMPDIR branch is empty because env_name has already filled where.
  if (dir_given && *dir) {
    std::snprintf(where, sizeof where, "%s", dir);
  } else if (relative) {
    std::strcpy(where, ".");
    dot = true;
  } else if (env_name("FORT_TMPDIR", where) && where[0] != '\0') {
  } else if (zrt::plat::temp_path(where, kNameMax) == 0) {
    where[0] = '\0';
  }
  char made[kNameMax + 1];
  if (!zrt::plat::create_temp_file(where, "FOR", made, sizeof made)) return kNameError;
  const char* name = made;
  // Drops the leading "./" so that the name stays a plain relative one. This applies when "." was
  // chosen here, not when the caller gave it as DEFAULTFILE=.
  if (relative && dot && made[0] == '.' && zrt::plat::is_path_separator(made[1])) name += 2;
  std::snprintf(c.out, kNameMax + 1, "%s", name);
  return 0;
}

// Step 10 without DEFAULTFILE=: the full path name, or the name kept.
void make_full_path(char* name) {
  char full[kNameMax + 1];
  // Each early return below leaves name untouched, so a path that cannot be formed or would not
  // fit falls back to the name as given.
  const std::size_t nlen = std::strlen(name);
  if (zrt::plat::user_default_lang_id() == 0x411 || zrt::plat::system_default_lang_id() == 0x411) {
    std::uint16_t wide_in[kNameMax + 1], wide_out[kNameMax + 1];
    // Each byte is widened on its own, without a code-page conversion, and the low byte is taken
    // back afterwards, so bytes above 0x7F in the name survive the trip. The loops include the
    // closing zero.
    for (std::size_t i = 0; i <= nlen; ++i) wide_in[i] = static_cast<unsigned char>(name[i]);
    const std::size_t n = zrt::plat::full_path_wide(wide_in, wide_out, kNameMax + 1);
    if (n == 0 || n > kNameMax) return;
    for (std::size_t i = 0; i <= n; ++i) full[i] = static_cast<char>(wide_out[i] & 0xFF);
    if (n < nlen + 1) return;
    // Length of the folder part without its last separator: a name of 5 characters with a full
    // path of 10 gives 4. The test before it keeps the unsigned subtraction from wrapping.
    const std::size_t dir_len = n - nlen - 1;
    if (dir_len == 0) return;
    // Looks at the folder alone: a byte of 0x80 or more there keeps the short name, while such
    // bytes in the name itself are accepted.
    for (std::size_t i = 0; i < dir_len; ++i)
      if (static_cast<unsigned char>(full[i]) >= 0x80) return;
    std::memcpy(name, full, n + 1);
    return;
  }
  const std::size_t n = zrt::plat::full_path(name, full, sizeof full);
  if (n == 0 || n > kNameMax) return;
  std::memcpy(name, full, n + 1);
}

// Picks a candidate name, fills in a blank one, then turns it into a device, a name under
// DEFAULTFILE= or a full path, and finally binds a standard handle if one was chosen. The first
// source that yields a name wins. Error returns skip the binding, so the unit's handle is not
// changed by them.
int choose(naming& c) {
  for_lub* const u = c.u;
  const for_name_spec* const s = c.s;
  char* const out = c.out;
  *c.open_here = 1;
  out[0] = '\0';
  const bool connected = (u->conn_flags & conn_connected) != 0;
  const bool cmdline = (u->naming_flags & name_cmdline) != 0;
  const bool env_override = (u->option_flags & opt_cc_fortran_tty) != 0;
  // A unit already connected keeps its file, so SCRATCH on it does not ask for a new temporary
  // one.
  const bool scratch = s->status == zrt::open_value::status_scratch && !connected;
  const int unit = u->unit;
  char cand[kNameMax + 1];
  cand[0] = '\0';
  bool handle_named = false;  // a standard handle was chosen by unit (steps 2 and 5)
  bool fort0_unit = false;

  if (scratch) {
    // A placeholder that passes the device test; temporary_name then supplies the real name.
    std::strcpy(cand, "SCRATCH");
  } else {
    bool have = false;
    // The command-line naming option switches these variables off for the reserved units unless
    // the other option flag is set as well.
    if (unit >= -4 && unit <= -1 && !(cmdline && !env_override)) {
      static const char* const kVars[] = {"FOR_READ", "FOR_ACCEPT", "FOR_TYPE", "FOR_PRINT"};
      // Unit -4 takes index 0, FOR_READ, and unit -1 index 3, FOR_PRINT.
      if (env_name(kVars[unit + 4], cand)) {
        have = true;
      } else {
        c.bind = unit <= -3 ? 0 : 1;
        std::strcpy(cand, unit <= -3 ? "CONIN$" : "CONOUT$");
        handle_named = have = true;
      }
    }
    // Reserved units -4 to -1 usually have a name by now, in which case FILE= is ignored for them.
    if (!have && s->file != nullptr) {
      const span t = trimmed(s->file, s->file_len);
      // A name is never cut: a shortened name would be another file.
      if (t.n > kNameMax || inner_nul(t)) return kNameError;
      put(cand, t);
      have = true;
    }
    if (!have) {
      char var[24];
      std::snprintf(var, sizeof var, "FORT%d", unit);
      if (env_name(var, cand)) {
        have = true;
        // Remembered for the check before binding. A trial leaves it false.
        fort0_unit = unit == 0 && !c.trial && !scratch;
      } else if (unit == -4 || unit == -3 || unit == 5) {
        c.bind = 0, handle_named = have = true;
        std::strcpy(cand, "CONIN$");
      } else if (unit == -2 || unit == -1 || unit == 6) {
        c.bind = 1, handle_named = have = true;
        std::strcpy(cand, "CONOUT$");
      } else if (unit == 0) {
        // Unit 0 bears the console output name but is bound to the error handle, so the two must
        // be set together.
        c.bind = 2, handle_named = have = true;
        std::strcpy(cand, "CONOUT$");
      } else if (cmdline) {
        // Left blank on purpose: the block after the trimming then asks the command line or the
        // console.
        cand[0] = '\0';
      } else if (connected && u->file_name != nullptr) {
        std::snprintf(cand, sizeof cand, "%s", u->file_name);
      } else {
        std::snprintf(cand, sizeof cand, "fort.%d", unit);
      }
    }
    const span t = trimmed(cand, std::strlen(cand));
    // memmove because the trimmed text lies inside the same array.
    std::memmove(cand, t.p, t.n);
    cand[t.n] = '\0';
    // Reached by a blank FILE= or an empty variable too, not just by a unit without any name.
    if (cand[0] == '\0' && cmdline && !handle_named) {
      bool named = false;
      const std::int32_t idx = for__next_arg_index;
      if (idx >= 1 && idx < for__argc && for__argv != nullptr && for__argv[idx] != nullptr) {
        // The argument counts as used even if it turns out blank or too long. A blank one leads to
        // the prompt.
        if (!c.trial) for__next_arg_index = idx + 1;
        const char* arg = for__argv[idx];
        const span a = trimmed(arg, std::strlen(arg));
        if (a.n > kNameMax) return kNameError;
        if (a.n > 0) {
          put(cand, a);
          named = true;
        }
      }
      // A trial ends with an empty name here instead of asking.
      if (!named && !c.trial) {
        const int rc = prompt_for_name(u, cand);
        if (rc != 0) return rc;
      }
    }
  }

  if (handle_named) {
    *c.open_here = 0;
    // Names chosen by unit number skip the device test, DEFAULTFILE= and the path expansion, since
    // their handle is already settled.
    std::strcpy(out, cand);
  } else {
    // Step 9: devices.
    const std::uint8_t saved_stmt = u->stmt_flags;
    int kind = for__device_name_kind(u, cand);
    // The device test receives the unit, so its statement flags are put back to leave the unit
    // unchanged by a trial.
    if (c.trial) u->stmt_flags = saved_stmt;
    if (kind != for_dev_none) {
      *c.open_here = 0;
      // A user console device is treated as console output. Devices that match none of the handles
      // keep open_here at 1 and are opened by name.
      if (kind == for_dev_user) kind = for_dev_con_out;
      if (kind == for_dev_con_out)
        c.bind = 1;
      else if (kind == for_dev_con_in)
        c.bind = 0;
      else if (kind == for_dev_stderr)
        c.bind = 2;
      else
        *c.open_here = 1;
      std::strcpy(out, cand);
    } else if (s->defaultfile != nullptr) {
      // Step 10 with DEFAULTFILE=.
      const span d = trimmed(s->defaultfile, s->defaultfile_len);
      // One character less than the limit, which leaves room for the separator.
      if (d.n > kNameMax - 1 || inner_nul(d)) return kNameError;
      char dir[kNameMax + 1];
      put(dir, d);
      if (scratch) return temporary_name(c, dir, true);
      // A name that is already absolute is not put under the default folder.
      if (zrt::plat::is_absolute_path(cand)) {
        std::strcpy(out, cand);
      } else {
        const bool sep = d.n > 0 && !zrt::plat::is_path_separator(dir[d.n - 1]);
        // Measured before anything is copied: a folder of 4 characters, a separator and a name of
        // 5 give 10, and 261 or more is refused instead of cut.
        const std::size_t total = d.n + (sep ? 1 : 0) + std::strlen(cand);
        if (total > kNameMax) return kNameError;
        char* w = out;
        std::memcpy(w, dir, d.n);
        w += d.n;
        if (sep) *w++ = zrt::plat::path_separator();
        std::strcpy(w, cand);
      }
    } else {
      if (scratch) return temporary_name(c, nullptr, false);
      // The relative option keeps the name as written. A blank name is not expanded, as it would
      // otherwise turn into a folder.
      if (!(u->naming_flags & name_relative) && cand[0] != '\0') make_full_path(cand);
      if (std::strlen(cand) > kNameMax) return kNameError;
      std::strcpy(out, cand);
    }
  }

  // Unit 0 named by FORT0 is the file the diagnostics go to: both write through the one
  // redirected standard-error handle, so neither overwrites the other's lines.
  if (fort0_unit && *c.open_here && zrt::diag::stderr_redirected_to_fort0()) {
    *c.open_here = 0;
    c.bind = 2;
  }

  // Step 12: bind the standard handle; an unusable one is opened by name instead.
  if (c.bind >= 0) {
    // Runs last so that it sees the final bind value. With an unusable handle open_here returns to
    // 1 and the caller opens the device by the name in out.
    const zrt::plat::os_handle h = zrt::plat::std_handle(c.bind);
    if (zrt::plat::handle_unusable(h)) {
      *c.open_here = 1;
    } else if (!c.trial) {
      u->handle = h;
    }
  }
  return 0;
}

// The console prompt of a blank name under the command-line naming option.
int prompt_for_name(for_lub* u, char* out) {
  char text[600];
  // Both messages go into one text so that they are written as a single record.
  int len = std::snprintf(text, sizeof text, "%s\r\n", for__get_msg(523, 0));
  if (len < 0) len = 0;
  std::snprintf(text + len, sizeof text - static_cast<std::size_t>(len), "%s",
                for__get_msg(524, 1, u->unit));
  const std::size_t text_len = std::strlen(text);

  // Only the real units taken here are released again: the unit being named is the
  // caller's.
  for_lub* held = nullptr;
  // The locks keep other threads off the console units during the dialogue. Unit 6 is taken first
  // and released last.
  const bool took6 = u->unit != 6, took5 = u->unit != 5;
  if (took6) {
    const int rc = for__acquire_lub(6, &held, nullptr, for_kind_write);
    if (rc != 0) return rc;
  }
  if (took5) {
    const int rc = for__acquire_lub(5, &held, nullptr, for_kind_read);
    if (rc != 0) {
      if (took6) for__release_lub(6);
      return rc;
    }
  }
  auto release_real = [&] {
    if (took5) for__release_lub(5);
    if (took6) for__release_lub(6);
  };

  // The dialogue runs on two private unit blocks, so the program's own connections of units 5 and
  // 6 keep their buffers and settings.
  for_lub* tmp[2] = {nullptr, nullptr};  // output unit 6, input unit 5
  for (int k = 0; k < 2; ++k) {
    void* mem = nullptr;
    const int rc = for__vm_get(zrt::units::lub_block_size, 0, &mem);
    if (rc != 0) {
      if (tmp[0]) for__vm_free(tmp[0]);
      release_real();
      return rc;
    }
    std::memset(mem, 0, zrt::units::lub_block_size);
    tmp[k] = zrt::units::lub_in_block(mem);
    tmp[k]->unit = tmp[k]->thread_key = k == 0 ? 6 : 5;
    tmp[k]->option_flags = u->option_flags;
    // Just the naming options are inherited. As b.file below is never blank, naming these blocks
    // does not end in another prompt.
    tmp[k]->naming_flags = u->naming_flags & (name_cmdline | name_relative);
  }
  // The one way out once both blocks exist. opened says how many were connected, so a failed open
  // of unit k closes the k before it.
  auto finish = [&](int result, int opened) {
    for (int k = opened - 1; k >= 0; --k) for__close_lub(tmp[k], 0);
    for__vm_free(tmp[0]);
    for__vm_free(tmp[1]);
    release_real();
    return result;
  };
  for (int k = 0; k < 2; ++k) {
    for_open_block b{};
    b.access = zrt::open_value::access_sequential;
    b.status = zrt::open_value::status_unknown;
    b.form = zrt::open_value::form_formatted;
    b.file = k == 0 ? "CONOUT$" : "CONIN$";
    b.file_len = std::strlen(b.file);
    b.blocksize = 0;
    const int rc = for__open_proc(&b, tmp[k]);
    if (rc != 0) return finish(rc, k);
  }
  for_lub* const o = tmp[0];
  for_lub* const in = tmp[1];
  o->carriage_control = zrt::cc::none;
  o->io_flags |= io_pending_prompt;
  // Repeats until a reply is not blank; errors and end of file leave the loop.
  for (;;) {
    if (for__discard_read_ahead(o, 0) != 0) {
      for__io_error(0, 38, 38, o);
      return finish(38, 2);
    }
    o->record_start = o->cursor = o->buffer;
    const std::size_t room = o->buffer_size;
    // A prompt longer than the output buffer is cut to fit.
    const std::size_t n = text_len < room ? text_len : room;
    std::memcpy(o->buffer, text, n);
    o->cursor = o->output_high = o->buffer + n;
    int rc = for__put_fmt_seq_record(o);
    if (rc != 0) return finish(rc, 2);
    rc = for__get_seq_record(in, nullptr, nullptr);
    // No reply at all is a failure of the OPEN, which IOSTAT= receives: an end-of-file
    // number would need the END= that OPEN does not have.
    if (rc == kEndOfFile) return finish(kOpenFailure, 2);
    if (rc != 0) return finish(rc, 2);
    const char* from = in->cursor;
    // The reply lies between the cursor and data_end. The comparison avoids a huge unsigned length
    // when the record is empty.
    const std::size_t got = in->data_end > from ? static_cast<std::size_t>(in->data_end - from) : 0;
    const span t = trimmed(from, got);
    if (t.n == 0) continue;
    if (t.n > kNameMax || inner_nul(t)) return finish(kNameError, 2);
    // Copied out before finish closes the unit, because t points into its buffer.
    put(out, t);
    return finish(0, 2);
  }
}

}  // namespace

extern "C" {

int for__unit_file_name(for_lub* unit, const for_name_spec* spec, char* name,
                        std::int32_t* open_here) {
  naming c{unit, spec, name, open_here, false};
  return choose(c);
}

int for__trial_file_name(for_lub* unit, const for_name_spec* spec, char* name,
                         std::int32_t* open_here) {
  naming c{unit, spec, name, open_here, true};
  return choose(c);
}

}  // extern "C"

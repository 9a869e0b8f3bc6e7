// Connection settings from the environment: size defaults read at start-up, byte order
// and floating-point conversion of unformatted units, record terminators of formatted ones.
#include "units/for_io_env.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/diagnostics.h"
#include "core/runtime.h"
#include "platform/platform.h"
#include "units/for_lub.h"
#include "zorbelrt/cvt.h"

extern "C" {
// Indexed by the for_env_ constants. Zero means not read yet; after the start-up read an entry is
// -1 when the variable is absent, -2 when its value is unusable, and otherwise the number.
std::int32_t for__io_env_defaults[4] = {0, 0, 0, 0};
}

namespace zrt::units {

// Returns the length reported by the lookup even when the value does not fit, with the buffer
// emptied. Callers therefore compare the result with their capacity: 300 for a 261-byte buffer
// means too long.
long env_read(const char* name, char* buf, std::size_t cap) {
  if (cap) buf[0] = '\0';
  const long n = zrt::plat::env_get(name, buf, cap);
  // A length equal to the capacity is already too long, as the terminator needs a place.
  if (n < 0 || static_cast<std::size_t>(n) >= cap) {
    if (cap) buf[0] = '\0';
  }
  return n;
}

void read_connection_env(connection_env* env) {
  // The order has to match the index constants of connection_env, because value and length are
  // later picked by those numbers.
  static constexpr const char* kNames[connection_env::count] = {
      "FORT_BUFFERED", "FORT_BUFFERING_THRESHOLD", "FORT_BUFFER_STDOUT", "FORT_FMT_NO_WRAP_MARGIN"};
  zrt::plat::env_lookup q[connection_env::count];
  for (int k = 0; k < connection_env::count; ++k) {
    env->value[k][0] = '\0';
    // The length starts at -1, the same value that stands for a missing variable.
    q[k] = {kNames[k], env->value[k], sizeof env->value[k], -1};
  }
  zrt::plat::env_get_many(q, connection_env::count);
  // A value that is missing or too long leaves its buffer as cleared above.
  for (int k = 0; k < connection_env::count; ++k) env->length[k] = q[k].length;
}

bool connection_env::flag(int k) const { return for__env_flag(value[k], length[k]) != 0; }

namespace {

// Each setting is written under the lock before its ready flag is raised, and from then on is read
// without the lock.
unit_setting g_endian{};
unit_setting g_terminator{};
// OPENs on several threads read the settings at once: each is parsed once, under the lock,
// and read without it once it is ready.
std::mutex g_settings_lock;
std::atomic<bool> g_endian_ready{false};
std::atomic<bool> g_terminator_ready{false};

// The word of the set that the text starts with and its length (0 when none); `whole`
// asks for the text to be exactly that word.
int match_word(const char* s, std::size_t n, setting_grammar g, std::size_t* used) {
  // Matching is exact and case-sensitive, so "Big" gives 0. As 0 means no match, no word may have
  // that value.
  struct word {
    const char* text;
    int value;
  };
  static constexpr word kEndian[] = {{"little", -1}, {"big", 1}};
  static constexpr word kTerm[] = {{"CRLF", 8}, {"CR", 7}, {"LF", 6}};
  const word* begin = g == setting_grammar::endian ? kEndian : kTerm;
  const std::size_t count = g == setting_grammar::endian ? 2 : 3;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t wl = std::strlen(begin[k].text);
    // Length and bytes must both agree, so "CR" is not taken for the front of "CRLF" and the order
    // of the table does not matter.
    if (wl == n && std::memcmp(s, begin[k].text, wl) == 0) {
      *used = wl;
      return begin[k].value;
    }
  }
  return 0;
}

// Reads unit numbers and ranges: "10,20-25" gives 10 to 10 and 20 to 25. Blanks are refused. On
// failure out may be partly filled, and parse_unit_setting clears it.
bool parse_list(const char* s, std::size_t n, unit_setting* out) {
  if (n == 0) return false;
  std::size_t i = 0;
  int items = 0;
  for (;;) {
    // Tested before an item is read, so at most 64 are stored, at indexes 0 to 63.
    if (items == 64) return false;  // text after the 64th item
    std::int64_t lo = 0, hi;
    std::size_t digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
      lo = lo * 10 + (s[i] - '0');
      // Checked after each digit, so the value never gets beyond 21474836479 and the 64-bit sum
      // cannot overflow.
      if (lo > INT32_MAX) return false;
      ++i;
      ++digits;
    }
    // A sign is not a digit, so negative units cannot be listed and always get the default
    // setting.
    if (digits == 0) return false;
    hi = lo;
    if (i < n && s[i] == '-') {
      ++i;
      hi = 0;
      digits = 0;
      while (i < n && s[i] >= '0' && s[i] <= '9') {
        hi = hi * 10 + (s[i] - '0');
        if (hi > INT32_MAX) return false;
        ++i;
        ++digits;
      }
      // A range such as 20-10 is refused, while 5-5 is accepted as a single unit.
      if (digits == 0 || hi < lo) return false;
    }
    out->range_start[items] = static_cast<std::int32_t>(lo);
    out->range_end[items] = static_cast<std::int32_t>(hi);
    ++items;
    out->range_count = items;
    if (i == n) return true;
    if (s[i] != ',') return false;
    ++i;
    if (i == n) return false;  // a list ending in ','
  }
}

// Splits "word<sep>rest": the word must be the whole text before the first sep.
bool leading_word(const char* s, std::size_t n, char sep, setting_grammar g, int* value,
                  std::size_t* rest) {
  // The separator must be present, as the result is used without a null test; both callers look
  // for it first.
  const void* at = std::memchr(s, sep, n);
  const std::size_t k = static_cast<std::size_t>(static_cast<const char*>(at) - s);
  std::size_t used = 0;
  *value = match_word(s, k, g, &used);
  if (*value == 0) return false;
  *rest = k + 1;
  return true;
}

void read_setting(const char* name, setting_grammar g, unit_setting* s) {
  char buf[261];
  const long n = env_read(name, buf, sizeof buf);
  unit_setting fresh{};
  fresh.parsed = 1;
  // A missing, empty or overlong value ends as a parsed setting with no effect.
  if (n > 0 && n < 261) {
    if (!parse_unit_setting(buf, g, &fresh)) {
      fresh = unit_setting{};
      fresh.parsed = 1;
      *s = fresh;
      // A value that cannot be parsed is dropped as a whole. Only the byte order setting gives a
      // diagnostic for it.
      if (g == setting_grammar::endian) for__issue_diagnostic(96, 0);
      return;
    }
    // Parsing begins by clearing the setting, this mark included, so it is set again.
    fresh.parsed = 1;
  }
  *s = fresh;
}

}  // namespace

// Accepts a word alone, a list, or "word;word:list". From "little;big:10,20-25" the default is -1
// and the listed value 1, so unit 22 is big-endian and unit 5 little-endian. Every failure leaves
// out cleared.
bool parse_unit_setting(const char* value, setting_grammar g, unit_setting* out) {
  *out = unit_setting{};
  const std::size_t n = std::strlen(value);
  if (n == 0) return true;
  std::size_t used = 0;
  if (int w = match_word(value, n, g, &used); w != 0) {
    out->default_setting = w;
    return true;
  }
  const char* rest = value;
  std::size_t rn = n;
  if (std::memchr(rest, ';', rn) != nullptr) {
    int w = 0;
    std::size_t skip = 0;
    if (!leading_word(rest, rn, ';', g, &w, &skip)) {
      *out = unit_setting{};
      return false;
    }
    out->default_setting = w;
    rest += skip;
    // If nothing follows the separator, as in "big;", the length left is 0 and parse_list refuses
    // the whole value.
    rn -= skip;
  }
  // The value for a list without a word of its own: big-endian for byte order, CR for terminators.
  // Thus "10-20" alone makes units 10 to 20 big-endian.
  int listed = g == setting_grammar::endian ? 1 : 7;
  if (std::memchr(rest, ':', rn) != nullptr) {
    std::size_t skip = 0;
    if (!leading_word(rest, rn, ':', g, &listed, &skip)) {
      *out = unit_setting{};
      return false;
    }
    rest += skip;
    rn -= skip;
  }
  if (!parse_list(rest, rn, out)) {
    *out = unit_setting{};
    return false;
  }
  // When both values agree the ranges change nothing, and 0 lets unit_setting_for skip them.
  out->listed_setting = listed == out->default_setting ? 0 : listed;
  return true;
}

std::int32_t unit_setting_for(const unit_setting& s, std::int32_t unit) {
  if (s.listed_setting != 0) {
    for (int k = 0; k < s.range_count; ++k)
      if (s.range_start[k] <= unit && unit <= s.range_end[k]) return s.listed_setting;
  }
  return s.default_setting;
}

namespace {
const unit_setting& ready_setting(unit_setting& s, std::atomic<bool>& ready, const char* name,
                                  setting_grammar g) {
  // The acquire load pairs with the release store below, so a thread that sees the flag raised
  // also sees the finished setting.
  if (!ready.load(std::memory_order_acquire)) {
    const std::lock_guard<std::mutex> hold(g_settings_lock);
    // Another thread may have parsed the setting while this one waited for the lock.
    if (!ready.load(std::memory_order_relaxed)) {
      read_setting(name, g, &s);
      ready.store(true, std::memory_order_release);
    }
  }
  return s;
}
}  // namespace

const unit_setting& endian_setting() {
  return ready_setting(g_endian, g_endian_ready, "F_UFMTENDIAN", setting_grammar::endian);
}

const unit_setting& terminator_setting() {
  return ready_setting(g_terminator, g_terminator_ready, "FOR_FMT_TERMINATOR",
                       setting_grammar::terminator);
}

// Finished settings are read without the lock, so no other thread may be using one while this
// runs.
void reset_unit_settings() {
  const std::lock_guard<std::mutex> hold(g_settings_lock);
  g_endian = unit_setting{};
  g_terminator = unit_setting{};
  g_endian_ready.store(false, std::memory_order_release);
  g_terminator_ready.store(false, std::memory_order_release);
}

// Letter case does not matter. The unit is changed only after a name has matched, so an unknown
// one leaves its conversion as it was.
int apply_convert_name(for_lub* unit, const char* name) {
  char up[21];
  std::size_t n = std::strlen(name);
  // Also keeps the copy and its terminator inside the 21 bytes of up.
  if (n > 20) return zrt::err::inconsistent_parameters;  // no name is that long: it cannot match
  for (std::size_t i = 0; i < n; ++i) {
    const char c = name[i];
    up[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  up[n] = '\0';
  bool given = true, big = false;
  std::int8_t kind = 0;
  if (std::strcmp(up, "NATIVE") == 0)
    given = false;
  else if (std::strcmp(up, "BIG_ENDIAN") == 0)
    big = true;
  else if (std::strcmp(up, "VAXD") == 0)
    kind = 2;
  else if (std::strcmp(up, "VAXG") == 0)
    kind = 1;
  else if (std::strcmp(up, "FDX") == 0)
    kind = 5;
  else if (std::strcmp(up, "FGX") == 0)
    kind = 6;
  else if (std::strcmp(up, "LITTLE_ENDIAN") == 0)
    given = false;
  else if (std::strcmp(up, "IBM") == 0)
    big = true, kind = 3;
  else if (std::strcmp(up, "CRAY") == 0)
    big = true, kind = 4;
  else
    return zrt::err::inconsistent_parameters;
  using namespace zrt::lub;
  // Both bits are replaced together with the kind, so nothing of an earlier conversion survives.
  unit->io_flags =
      static_cast<std::uint8_t>((unit->io_flags & ~(io_convert_given | io_byte_swap)) |
                                (given ? io_convert_given : 0) | (big ? io_byte_swap : 0));
  unit->convert_kind = kind;
  return 0;
}

}  // namespace zrt::units

namespace {

// One start-up default: -1 absent, -2 bad, else the number.
std::int32_t read_default(const char* name, std::int32_t* value) {
  char buf[260];
  const long n = zrt::units::env_read(name, buf, sizeof buf);
  if (n < 0) return -1;
  if (n >= 260) return -2;
  std::int32_t v = 0;
  if (cvt_text_to_integer(buf, static_cast<std::int32_t>(n), CVT_BLANKS_IGNORED, &v) != 0)
    return -2;
  *value = v;
  return 0;
}

void set_conversion(for_lub* u, bool given, bool big, std::int8_t kind) {
  using namespace zrt::lub;
  u->io_flags =
      static_cast<std::uint8_t>((u->io_flags & ~(io_convert_given | io_byte_swap)) |
                                (given ? io_convert_given : 0) | (big ? io_byte_swap : 0));
  u->convert_kind = kind;
}

// The extension of a file name for FORT_CONVERT.ext: after the last '.' of the last path
// component that is not its last character (a folder's '.' names no extension).
bool file_extension(const char* name, std::size_t n, std::size_t* start, std::size_t* len) {
  // Finds "dat" in a name ending in "a.b\data.dat", and nothing in "data.". A trailing dot is
  // skipped in the search but kept in the length, so "data.x." gives "x.".
  std::size_t base = n;
  while (base > 0 && name[base - 1] != '\\' && name[base - 1] != '/') --base;
  std::size_t end = n;
  if (end > base && name[end - 1] == '.') --end;
  for (std::size_t i = end; i-- > base;) {
    if (name[i] == '.') {
      *start = i + 1;
      *len = n - (i + 1);
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" {

void for__init_io_env_defaults() {
  std::int32_t* d = for__io_env_defaults;
  // After a run an absent variable leaves -1, so any non-zero entry shows that the defaults have
  // been read.
  if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 0) return;
  std::int32_t v = 0;
  std::int32_t r = read_default("FORT_BLOCKSIZE", &v);
  if (r == 0) {
    // Rounds up to a multiple of 512: 1000 becomes 1024. The upper limit is itself such a
    // multiple, so the rounded value still fits 32 bits.
    if (v >= 0 && v <= 2147467264)
      r = static_cast<std::int32_t>((static_cast<std::int64_t>(v) + 511) / 512 * 512);
    else
      r = -2;
  }
  d[for_env_blocksize] = r;
  r = read_default("FORT_BUFFERCOUNT", &v);
  if (r == 0) r = (v >= 0 && v <= 127) ? v : -2;
  d[for_env_buffercount] = r;
  r = read_default("FORT_FMT_RECL", &v);
  if (r == 0) r = v >= 0 ? v : -2;
  d[for_env_fmt_recl] = r;
  r = read_default("FORT_UFMT_RECL", &v);
  if (r == 0) r = v >= 0 ? v : -2;
  d[for_env_ufmt_recl] = r;
}

// Applies the sources from weakest to strongest, each replacing the one before: the OPEN block,
// the byte order setting, the variable for the file's extension, then the variable for the unit
// number.
int for__get_convert_default(for_lub* unit, const for_open_block* block) {
  switch (block->convert) {
    case 0:
      break;
    case zrt::open_value::convert_big_endian:
      set_conversion(unit, true, true, 0);
      break;
    case zrt::open_value::convert_little_endian:
      set_conversion(unit, false, false, 0);
      break;
    case zrt::open_value::convert_vaxd:
      set_conversion(unit, true, false, 2);
      break;
    case zrt::open_value::convert_vaxg:
      set_conversion(unit, true, false, 1);
      break;
    case zrt::open_value::convert_ibm:
      set_conversion(unit, true, true, 3);
      break;
    case zrt::open_value::convert_cray:
      set_conversion(unit, true, true, 4);
      break;
    case zrt::open_value::convert_fdx:
      set_conversion(unit, true, false, 5);
      break;
    case zrt::open_value::convert_fgx:
      set_conversion(unit, true, false, 6);
      break;
    case zrt::open_value::convert_native:
      set_conversion(unit, false, false, 0);
      break;
    default:
      for__issue_diagnostic(8, 2, "for_open", __LINE__);
      return zrt::err::internal_failure;
  }
  const std::int32_t endian =
      zrt::units::unit_setting_for(zrt::units::endian_setting(), unit->unit);
  // The results can be ignored because both names are ones apply_convert_name knows. A setting of
  // 0 keeps what OPEN chose.
  if (endian == 1)
    (void)zrt::units::apply_convert_name(unit, "BIG_ENDIAN");
  else if (endian == -1)
    (void)zrt::units::apply_convert_name(unit, "LITTLE_ENDIAN");

  char value[261];
  if (unit->file_name != nullptr) {
    const std::size_t n = std::strlen(unit->file_name);
    std::size_t start = 0, len = 0;
    if (file_extension(unit->file_name, n, &start, &len)) {
      void* block_mem = nullptr;
      // The sizeof counts the literal's terminator, which leaves exactly one byte after the
      // 13-character prefix and the extension.
      const int rc = for__vm_get(len + sizeof "FORT_CONVERT.", 0, &block_mem);
      if (rc != 0) return rc;
      char* var = static_cast<char*>(block_mem);
      std::memcpy(var, "FORT_CONVERT.", 13);
      std::memcpy(var + 13, unit->file_name + start, len);
      var[13 + len] = '\0';
      long vn = zrt::units::env_read(var, value, sizeof value);
      if (vn <= 0 || vn >= 261) {
        // Position 12 is the dot, so the second try is FORT_CONVERT_dat for FORT_CONVERT.dat. It
        // is made when the first is missing, empty or too long.
        var[12] = '_';
        vn = zrt::units::env_read(var, value, sizeof value);
      }
      // Freed before the value is applied, so the error return below leaves nothing allocated.
      for__vm_free(var);
      if (vn > 0 && vn < 261) {
        const int e = zrt::units::apply_convert_name(unit, value);
        if (e != 0) return e;
      }
    }
  }
  char var[32];
  // The longest 32-bit number takes 11 characters, so the name fits in var.
  std::snprintf(var, sizeof var, "FORT_CONVERT%d", unit->unit);
  const long vn = zrt::units::env_read(var, value, sizeof value);
  if (vn > 0 && vn < 261) return zrt::units::apply_convert_name(unit, value);
  return 0;
}

int for__parse_fmt_terminator(for_lub* unit) {
  // The words' values are used directly as record types: CRLF gives 8, which INQUIRE names
  // STREAM_CRLF. With 0 the unit keeps its record type and carriage control.
  const std::int32_t t = zrt::units::unit_setting_for(zrt::units::terminator_setting(), unit->unit);
  if (t != 0) {
    unit->record_type = static_cast<std::uint8_t>(t);
    unit->carriage_control = zrt::cc::none;
  }
  return 0;
}

}  // extern "C"

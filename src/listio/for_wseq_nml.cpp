// Namelist WRITE: the statement entries, the record routines and the object writer.
//
// Text lands only where there is room: before each run of text the writer makes room for it (a
// new record on an external unit, the internal record advance on an internal file) and
// checks again, so nothing is written past a record or past the internal file; what does
// not fit even then fails the statement with 66.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>

#include "core/codes.h"
#include "core/runtime.h"
#include "listio/listio.h"
#include "listio/nml.h"
#include "records/child_io.h"
#include "records/fmt_record.h"
#include "records/internal_file.h"
#include "records/io_stmt.h"
#include "records/records.h"
#include "zorbelrt/listio.h"

using namespace zrt::lub;
using zrt::listio::nml::at_entry;
using zrt::listio::nml::designator_step;
using zrt::listio::nml::has_components;
using zrt::listio::nml::list_at;
using zrt::listio::nml::next;
using zrt::listio::nml::peek;
using zrt::type::is_complex;
using zrt::type::is_integer;
using zrt::type::is_logical;
using zrt::type::is_real;

namespace zrt::listio::nml {
int (*output_converter)(const for_io_item*, for_fmt_state*, char*) = for__format_output_item;
}

namespace {

char k_name_pending[] = "Internal NML Write or ENCODE";
char k_name_encode[] = "NML ENCODE";
char k_name_internal[] = "Internal NML Write";

constexpr int k_int4 = FOR_TYPE_INT4;
// Room of a converted field: the widest list-directed field is 43 columns.
constexpr int k_field = 128;

// The statement's working set.
struct writer {
  for_lub* u;
  std::uint64_t flags;
  bool amp;          // the '&' form ('$' otherwise)
  bool internal;     // an internal file, also reached as unit -6 by a child transfer
  bool owns_copy;    // this statement made the internal file's work copy
  bool child;        // a child transfer of a user-defined output procedure
  bool keep_case;
  bool names_only;
  bool compact;
  bool in_string;    // inside a delimited CHARACTER value of the '&' form
  bool after_sep;    // the last text written was an object or component separator
  char sep;          // the value separator by the DECIMAL mode
  const for_list_edit_entry* table;
  char* mark;        // internal files: where the current object's text began (null: unset)
  std::uint32_t deferred;
  void* outer_designators;  // the unit's designator buffer as the statement found it
  std::uint64_t outer_capacity;
  std::int32_t message, iostat;  // the failure, once one happened
  for_fmt_state st;
};

bool fail(writer& w, std::int32_t message, std::int32_t iostat) {
  w.message = message;
  w.iostat = iostat;
  return false;
}

std::int64_t left(const for_lub* u) { return u->data_end - u->cursor; }

// Starts a record of an external unit: column 1 stays blank (the control character under
// FORTRAN carriage control, where the text begins one column further unless the terminal
// option asks otherwise).
std::int32_t start_record(for_lub* u, bool after_record, int line) {
  if (u->unit == zrt::unit::internal) {
    if (u->data_end > u->cursor)
      std::memset(u->cursor, ' ', static_cast<std::size_t>(u->data_end - u->cursor));
    return 0;
  }
  if (for__discard_read_ahead(u, 0) != 0) return zrt::err::write_failed;
  if (const int r = zrt::records::begin_fmt_record(u, after_record, "for_wseq_nml", line))
    return r;
  zrt::records::blank_fmt_record(u);
  std::int64_t skip = 1;
  if (u->carriage_control == zrt::cc::fortran && !(u->option_flags & opt_cc_fortran_tty)) ++skip;
  u->cursor += std::min(skip, std::max<std::int64_t>(left(u), 0));
  return 0;
}

// The statement's designator buffer goes; the unit gets back the one it had.
void drop_designators(writer& w) {
  for_lub* u = w.u;
  if (u->stmt->nml_designators != w.outer_designators) for__vm_free(u->stmt->nml_designators);
  u->stmt->nml_designators = w.outer_designators;
  u->stmt->nml_designator_capacity = w.outer_capacity;
}

// Room for `need` characters of designator text and its NUL; 0 or 41.
int reserve_designators(writer& w, std::uint64_t need) {
  for_lub* u = w.u;
  const bool own = u->stmt->nml_designators != w.outer_designators && u->stmt->nml_designators;
  std::uint64_t cap = own ? u->stmt->nml_designator_capacity : 0;
  if (need < cap) return 0;
  std::uint64_t grown = cap;
  while (grown <= need) grown += designator_step;
  void* p = own ? u->stmt->nml_designators : nullptr;
  if (const int r = for__vm_realloc(grown, &p, static_cast<std::int64_t>(cap))) return r;
  if (!own) static_cast<char*>(p)[0] = '\0';
  u->stmt->nml_designators = p;
  u->stmt->nml_designator_capacity = grown;
  return 0;
}

char* designators(writer& w) { return static_cast<char*>(w.u->stmt->nml_designators); }

// The internal record advance: makes `n` columns free at the position.  With `move`, the
// text of the current object (from the object start mark) goes along to the next record
// when it fits there with the n columns; a longer object is split at the record end.
bool advance(writer& w, std::int64_t n, bool move) {
  for_lub* u = w.u;
  if (left(u) >= n) return true;
  const auto rs = static_cast<std::int64_t>(u->record_size);
  const char* file_end = u->buffer + u->internal_len;
  const std::int64_t remaining = rs > 0 ? (file_end - u->record_start) / rs : 0;
  if (remaining < 2 || n > rs) return fail(w, 66, 66);
  char* next_rec = u->record_start + rs;
  std::memset(next_rec, ' ', static_cast<std::size_t>(rs));
  std::int64_t moved = 0;
  if (move && w.mark && w.mark >= u->record_start && w.mark <= u->cursor) {
    moved = u->cursor - w.mark;
    if (moved + n <= rs) {
      std::memcpy(next_rec, w.mark, static_cast<std::size_t>(moved));
      std::memset(w.mark, ' ', static_cast<std::size_t>(moved));
      w.mark = next_rec;
    } else {
      moved = 0;
    }
  }
  u->record_start = next_rec;
  u->data_end = next_rec + rs;
  u->cursor = next_rec + moved;
  return left(u) >= n || fail(w, 66, 66);
}

// A new record of an external unit.
bool new_record(writer& w) {
  if (const std::int32_t r = for__wseq_nml_next_record(w.u)) return fail(w, r, r);
  // A delimited string of the '&' form goes on in column 1: the blank would be part of it.
  if (w.in_string && w.amp && w.u->cursor > w.u->record_start) --w.u->cursor;
  return true;
}

// Makes room for n columns by the rules of the unit.
bool room(writer& w, std::int64_t n) {
  if (n < 0) n = 0;
  if (w.internal) return advance(w, n, true);
  if (left(w.u) >= n) return true;
  if (!new_record(w)) return false;
  return left(w.u) >= n || fail(w, 66, 66);
}

void put(writer& w, char c) {
  *w.u->cursor++ = c;
  w.after_sep = false;
}

void put_text(writer& w, const char* p, std::int64_t n) {
  if (n <= 0) return;
  std::memcpy(w.u->cursor, p, static_cast<std::size_t>(n));
  w.u->cursor += n;
  w.after_sep = false;
}

void put_name(writer& w, const char* p, std::int64_t n, bool upper) {
  for (std::int64_t i = 0; i < n; ++i)
    put(w, upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(p[i]))) : p[i]);
}

std::int64_t text_length(const for_io_item& it) {
  return it.element_length > 0 ? it.element_length : 0;
}

// The text of a converted field: its leading blanks skipped, up to the first blank after.
const char* trimmed(const char* field, std::int32_t w, std::int32_t* n) {
  std::int32_t b = 0;
  while (b < w && field[b] == ' ') ++b;
  std::int32_t e = b;
  while (e < w && field[e] != ' ') ++e;
  *n = e - b;
  return field + b;
}

// A conversion's result: 63 waits for the end of the statement (IOMSG= drops it).
bool converted(writer& w, int r) {
  if (r == 0) return true;
  if (r == 63) {
    if (!(w.u->status_flags & st_iomsg_present)) w.deferred = 63;
    return true;
  }
  return fail(w, r, r);
}

bool convert(writer& w, const for_io_item& v, char* field) {
  std::memset(field, ' ', k_field);
  return converted(w, zrt::listio::nml::output_converter(&v, &w.st, field));
}

bool edit_for(writer& w, const for_list_edit_entry& e, int type) {
  if (!zrt::listio::setup_value(w.u, e, type, &w.st)) return fail(w, 48, 48);
  if (w.st.digits < 1) w.st.digits = 1;
  return true;
}

// " n*" of a run of equal values.
bool put_repeat(writer& w, std::int32_t run, std::int32_t value_width) {
  const for_list_edit_entry& ie = w.table[k_int4];
  if (!room(w, value_width + static_cast<std::int8_t>(ie.w) + 1)) return false;
  if (!edit_for(w, ie, k_int4)) return false;
  char field[k_field];
  for_io_item n{&run, 4, k_int4, 4};
  if (!convert(w, n, field)) return false;
  std::int32_t len = 0;
  const char* digits = trimmed(field, static_cast<std::int8_t>(ie.w), &len);
  put(w, ' ');
  put_text(w, digits, len);
  put(w, '*');
  return true;
}

bool put_character(writer& w, const char* src, std::int64_t n, std::int32_t run, bool* undelim) {
  for_lub* u = w.u;
  const char delim = w.amp ? static_cast<char>(u->delim) : '\'';
  if (run == 1 && !*undelim) {
    if (!room(w, 1)) return false;
    put(w, ' ');
  }
  if (!room(w, 1)) return false;
  if (!delim) {
    *undelim = true;
    for (std::int64_t i = 0; i < n; ++i) {
      if (!room(w, 1)) return false;
      put(w, src[i]);
    }
    return true;
  }
  put(w, delim);
  w.in_string = true;
  for (std::int64_t i = 0; i < n; ++i) {
    if (src[i] == delim) {
      // The doubled delimiter never parts across records.
      if (!room(w, 1) || (w.amp && !room(w, 2))) return false;
      put(w, delim);
    }
    if (!room(w, 1)) return false;
    put(w, src[i]);
  }
  if (!room(w, 1)) return false;
  put(w, delim);
  w.in_string = false;
  return true;
}

bool put_complex(writer& w, const for_io_item& v, const for_list_edit_entry& e, char* at,
                 std::int32_t run) {
  if (!edit_for(w, e, v.type_code)) return false;
  const std::int32_t fw = static_cast<std::int8_t>(e.w);
  if (!room(w, fw + 3)) return false;
  if (run == 1) put(w, ' ');
  put(w, '(');
  w.st.edit_modes |= zrt::fmt::mode_minimal_real;
  char field[k_field];
  for (int part = 0; part < 2; ++part) {
    for_io_item p = v;
    p.address = at + part * v.element_length;
    if (!convert(w, p, field)) return false;
    std::int32_t n = 0;
    const char* text = trimmed(field, fw, &n);
    put_text(w, text, n);
    if (part == 0) {
      put(w, w.u->decimal == 2 ? ';' : ',');
      if (!room(w, fw + 1)) return false;
    }
  }
  put(w, ')');
  return true;
}

bool put_number(writer& w, const for_io_item& v, const for_list_edit_entry& e, std::int32_t run) {
  const int t = v.type_code;
  if (!edit_for(w, e, t)) return false;
  const std::int32_t fw = static_cast<std::int8_t>(e.w);
  const bool compact = w.compact && run == 1 && (is_integer(t) || is_real(t));
  if (compact || run >= 2) w.st.edit_modes |= zrt::fmt::mode_minimal_real;
  if (!room(w, compact ? fw + 1 : fw)) return false;
  char field[k_field];
  if (!convert(w, v, field)) return false;
  if (compact || run >= 2) {
    std::int32_t n = 0;
    const char* text = trimmed(field, fw, &n);
    if (compact) put(w, ' ');
    put_text(w, text, n);
  } else {
    put_text(w, field, fw);
  }
  return true;
}

// The values of an object after its '='.
bool put_values(writer& w, for_io_item& v, const for_io_shape& sh) {
  const int t = v.type_code;
  const int form = sh.form;
  const bool cplx = is_complex(t);
  std::int64_t values = cplx ? 2 : 1;
  if (form >= FOR_FORM_ARRAY && form <= FOR_FORM_SECTION_LENGTH) {
    if (v.element_length <= 0) return true;
    values = static_cast<std::int64_t>(v.byte_length / static_cast<std::uint64_t>(v.element_length));
    if (values <= 0) return true;
  }
  const for_list_edit_entry& e = w.table[t >= 0 && t < 72 ? t : 0];
  for_nml_elements walk;
  walk.start(static_cast<char*>(v.address), &sh, cplx ? 2 * v.element_length : v.element_length);
  const bool shaped = form == FOR_FORM_SECTION || form == FOR_FORM_SECTION_LENGTH;
  const bool runs = shaped && !(t == FOR_TYPE_CHARACTER && w.amp && w.u->delim == 0);
  bool undelim = false;
  while (values > 0) {
    std::int32_t run = 1;
    if (runs && for__nml_count_repeats(&v, &walk, &values, &run) != 0) return fail(w, 38, 38);
    if (run >= 2 && !put_repeat(w, run, static_cast<std::int8_t>(e.w))) return false;
    for_io_item one = v;
    one.address = walk.address;
    bool ok;
    if (t == FOR_TYPE_CHARACTER)
      ok = put_character(w, walk.address, text_length(v), run, &undelim);
    else if (cplx)
      ok = put_complex(w, one, e, walk.address, run);
    else
      ok = put_number(w, one, e, run);
    if (!ok) return false;
    values -= cplx ? 2 : 1;
    walk.step();
    if (values > 0) {
      if (!room(w, 1)) return false;
      if (!undelim) put(w, (w.u->option_flags & opt_alt_defaults) ? ' ' : w.sep);
    }
  }
  return true;
}

// The designator prefix of a component, split after '%' and ')' where the record ends.
bool put_prefix(writer& w, std::int64_t p, std::int64_t name_len) {
  for_lub* u = w.u;
  const char* d = designators(w);
  const bool upper = !w.keep_case;
  if (left(u) >= p + name_len + 1) {
    put_name(w, d, p, upper);
    return true;
  }
  std::int64_t i = 0;
  bool first = true;
  while (i < p) {
    std::int64_t j = i;
    while (j < p && d[j] != '%' && d[j] != ')') ++j;
    if (j < p) ++j;
    const std::int64_t n = j - i;
    if (n > left(u)) {
      if (first || !new_record(w)) return first ? fail(w, 66, 66) : false;
      if (n > left(u)) return fail(w, 66, 66);
    }
    put_name(w, designators(w) + i, n, upper);
    d = designators(w);
    i = j;
    first = false;
  }
  if (left(u) < name_len + 1 && !new_record(w)) return false;
  return left(u) >= name_len + 1 || fail(w, 66, 66);
}

bool put_object(writer& w, for_nml_group& g, const for_io_item& name, std::int64_t dlen,
                char* element, char* base, std::int32_t* skipped);

bool put_udio(writer& w, const for_io_item& name, for_io_item v, std::int64_t dlen, char* element,
              char* base, std::int32_t* skipped) {
  const std::int64_t L = text_length(name);
  if (!room(w, L + 2)) return false;
  put_name(w, static_cast<const char*>(name.address), L, true);
  put(w, '=');
  put(w, ' ');
  // A component of an array element is that element's.
  if (element) v.address = static_cast<char*>(v.address) + (element - base);
  std::int32_t message = 0, iostat = 0;
  if (zrt::records::run_child_formatted(w.u, v, "NAMELIST", 8, nullptr, &message, &iostat))
    return fail(w, message, iostat);
  if (dlen >= 0) *skipped = 1;
  return true;
}

// An object or component with one value item.
bool put_plain(writer& w, for_nml_group& g, const for_io_item& name, std::int64_t dlen,
               char* element, char* base, std::int32_t* skipped) {
  for_lub* u = w.u;
  *skipped = 0;
  for_io_item v{};
  for_io_shape sh;
  sh.form = 0;
  sh.rank = 0;
  if (w.amp) {
    if (const int r = next(g, &v, &sh)) return fail(w, r, r);
    if (v.type_code == FOR_TYPE_UDIO) return put_udio(w, name, v, dlen, element, base, skipped);
    const bool array =
        sh.rank != 0 || (sh.form >= FOR_FORM_ARRAY && sh.form <= FOR_FORM_SECTION_LENGTH);
    if ((v.byte_length == 0 || v.element_length == 0) && (array || dlen >= 0)) {
      *skipped = 1;
      return true;
    }
  }
  const std::int64_t L = text_length(name);
  const std::int64_t P = dlen > 0 ? dlen : 0;
  if (w.internal) {
    // The whole designator and '=' go to the next record together.
    if (!advance(w, P + L + 1, true)) return false;
    put_name(w, designators(w), P, !w.keep_case);
  } else {
    if (left(u) < L + 1) return fail(w, 66, 66);
    if (P && !put_prefix(w, P, L)) return false;
  }
  put_name(w, static_cast<const char*>(name.address), L, !w.keep_case);
  if (!w.amp) {
    if (const int r = next(g, &v, &sh)) return fail(w, r, r);
  }
  if (w.names_only) return true;
  if (element && element != base) {
    const std::ptrdiff_t by = element - base;
    v.address = static_cast<char*>(v.address) + by;
    if (sh.form == FOR_FORM_SECTION || sh.form == FOR_FORM_SECTION_LENGTH)
      sh.base = static_cast<char*>(sh.base) + by;
  }
  if (!w.internal) {
    // Blanks up to the next multiple of 8 above the name, leaving the '=' its column.
    std::int64_t pad = (L / 8 + 1) * 8 - L;
    pad = std::min(pad, left(u) - 1);
    for (std::int64_t i = 0; i < pad; ++i) put(w, ' ');
  }
  put(w, '=');
  return put_values(w, v, sh);
}

// Separator after a component or an element of a derived-type object.
bool component_separator(writer& w) {
  if (w.after_sep) return true;
  if (!room(w, 1)) return false;
  put(w, w.sep);
  w.after_sep = true;
  w.mark = w.u->cursor;
  return w.internal || new_record(w);
}

std::int64_t put_decimal(char* at, std::int64_t v) {
  char tmp[24];
  int n = 0;
  std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  do {
    tmp[n++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m);
  std::int64_t k = 0;
  if (v < 0) at[k++] = '-';
  while (n) at[k++] = tmp[--n];
  return k;
}

// Writes the subscripts of the current element and the '%' after the object's name.
bool write_subscripts(writer& w, std::int64_t at, const for_nml_elements& walk, std::int64_t k,
                      bool subscripted, std::int64_t* end) {
  const int rank = walk.shape ? walk.shape->rank : 1;
  if (const int r = reserve_designators(w, static_cast<std::uint64_t>(at + 3 + rank * 21)))
    return fail(w, r, r);
  char* d = designators(w);
  std::int64_t p = at;
  if (subscripted) {
    d[p++] = '(';
    for (int i = 0; i < rank; ++i) {
      if (i) d[p++] = ',';
      p += put_decimal(d + p, walk.shape ? walk.index[i] : k + 1);
    }
    d[p++] = ')';
  }
  d[p++] = '%';
  d[p] = '\0';
  *end = p;
  return true;
}

// A derived-type object with its component list.
bool put_derived(writer& w, for_nml_group& g, const for_io_item& name, std::int64_t dlen,
                 char* element, char* base, std::int32_t* skipped) {
  for_io_item obj{};
  for_io_shape sh;
  if (const int r = next(g, &obj, &sh)) return fail(w, r, r);
  if (obj.element_length <= 0 || obj.byte_length == 0) {
    *skipped = 1;
    const int r = zrt::listio::nml::skip_components(g);
    return r == 0 || fail(w, r, r);
  }
  const std::int64_t count =
      sh.form >= FOR_FORM_ARRAY && sh.form <= FOR_FORM_SECTION_LENGTH
          ? static_cast<std::int64_t>(obj.byte_length /
                                      static_cast<std::uint64_t>(obj.element_length))
          : 1;
  const std::int64_t at = dlen > 0 ? dlen : 0;
  const std::int64_t L = text_length(name);
  if (const int r = reserve_designators(w, static_cast<std::uint64_t>(at + L + 2)))
    return fail(w, r, r);
  {
    char* d = designators(w);
    const char* src = static_cast<const char*>(name.address);
    for (std::int64_t i = 0; i < L; ++i)
      d[at + i] =
          w.keep_case ? src[i] : static_cast<char>(std::toupper(static_cast<unsigned char>(src[i])));
  }
  const std::ptrdiff_t by = element ? element - base : 0;
  char* first = static_cast<char*>(obj.address) + by;
  if (sh.form == FOR_FORM_SECTION || sh.form == FOR_FORM_SECTION_LENGTH)
    sh.base = static_cast<char*>(sh.base) + by;
  for_nml_elements walk;
  walk.start(first, &sh, obj.element_length);
  for_io_item marker;
  for_io_shape msh;
  if (const int r = next(g, &marker, &msh)) return fail(w, r, r);
  if (marker.type_code != FOR_TYPE_BYTES) return fail(w, 48, 48);
  const for_nml_group components = g;
  for (std::int64_t k = 0; k < count; ++k) {
    std::int64_t end = 0;
    if (!write_subscripts(w, at + L, walk, k, count > 1, &end)) return false;
    g = components;
    for (;;) {
      const list_at where = at_entry(g, FOR_TYPE_NO_DATA);
      if (where == list_at::end) break;
      if (where == list_at::broken) return fail(w, 48, 48);
      for_io_item cname{};
      for_io_shape csh;
      if (const int r = next(g, &cname, &csh)) return fail(w, r, r);
      if (!put_object(w, g, cname, end, walk.address, static_cast<char*>(obj.address) + 0, skipped))
        return false;
      if (!*skipped && peek(g) != FOR_TYPE_NO_DATA && !component_separator(w)) return false;
    }
    if (k + 1 < count && !component_separator(w)) return false;
    walk.step();
  }
  if (const int r = next(g, &marker, &msh)) return fail(w, r, r);
  designators(w)[at] = '\0';
  return true;
}

bool put_object(writer& w, for_nml_group& g, const for_io_item& name, std::int64_t dlen,
                char* element, char* base, std::int32_t* skipped) {
  if (has_components(g)) return put_derived(w, g, name, dlen, element, base, skipped);
  return put_plain(w, g, name, dlen, element, base, skipped);
}

}  // namespace

namespace {

// An internal file takes the calling program's options with every statement.
bool wint_acquired(for_lub* u, std::uint64_t flags, std::int32_t*) {
  zrt::listio::internal_file_options(u, flags);
  u->file_name = k_name_pending;
  return false;
}

constexpr for_stmt_desc k_wseq_nml = {
    .kind = for_kind_write,
    .access = 1,  // SEQUENTIAL
    .status = 4,  // UNKNOWN
    .form = 1,    // FORMATTED
    .formatted = true,
    .eor = false,
    .internal_file = false,
    .option_scopes = option_scope_no_separator,
    .checks = stmt_check_writable | stmt_check_formatted | stmt_check_sequential,
    .source = "for_wseq_nml",
    .on_acquired = zrt::records::fmt_write_acquired,
    .on_connected = nullptr,
};

constexpr for_stmt_desc k_wint_nml =
    zrt::records::internal_statement_desc(for_kind_write, "for_wseq_nml", wint_acquired);

// The work copy back into the internal file, then freed.
void copy_back(writer& w) {
  if (!w.owns_copy) return;
  w.owns_copy = false;
  zrt::records::internal_copy_end(w.u, true);
}

std::int32_t leave(writer& w) {
  drop_designators(w);
  copy_back(w);
  return zrt::listio::error_exit(w.u, w.message, w.iostat);
}

std::int32_t leave(writer& w, std::int32_t message, std::int32_t iostat) {
  fail(w, message, iostat);
  return leave(w);
}

// The internal file of the internal form: a work copy of it is written, one record at a
// time.  false with the failure set.
bool open_internal(writer& w, for_nml_group& g) {
  for_lub* u = w.u;
  u->open_flags |= open_formatted;
  for_io_item file{};
  for_io_shape sh;
  if (const int r = next(g, &file, &sh)) return fail(w, r, r);
  const std::int64_t el = file.element_length > 0 ? file.element_length : 0;
  const auto total = static_cast<std::int64_t>(file.byte_length) > 0 ? file.byte_length : 0;
  const bool encode = file.type_code == FOR_TYPE_INT1;
  u->file_name = encode ? k_name_encode : k_name_internal;
  const std::uint64_t rec = encode ? total : static_cast<std::uint64_t>(el);
  std::uint64_t records = 1;
  if (!encode && (sh.form == FOR_FORM_ARRAY_LENGTH || sh.form == FOR_FORM_SECTION_LENGTH))
    records = rec ? total / rec : 0;
  // Never more records than the variable holds.
  if (rec && records > total / rec) records = total / rec;
  // Nothing to write into: the variable is left as it is.
  if (records == 0) return fail(w, 27, 27);
  if (const int r = zrt::records::internal_copy_begin(u, file, sh.form, sh, encode))
    return fail(w, r, r);
  w.owns_copy = true;
  u->record_size = rec;
  u->recl = static_cast<std::uint64_t>(el);
  u->line_width = static_cast<std::uint16_t>(std::min<std::uint64_t>(rec, 65535));
  zrt::listio::nml::limit_internal(u, rec * records);
  return true;
}

// Header, objects and terminator.  false with the failure set.
bool write_group(writer& w, for_nml_group& g) {
  for_lub* u = w.u;
  for_io_item name{};
  for_io_shape sh;
  if (const int r = next(g, &name, &sh)) return fail(w, r, r);
  if (w.child && !w.internal) {
    if (left(u) < 1) return fail(w, 66, 66);
    *u->cursor++ = '\n';
    u->output_high = nullptr;
  }
  if (!(w.internal ? advance(w, 1, false) : left(u) >= 1 || fail(w, 66, 66))) return false;
  put(w, w.amp ? '&' : '$');
  const std::int64_t L = text_length(name);
  if (!(w.internal ? advance(w, L, false) : left(u) >= L || fail(w, 66, 66))) return false;
  put_name(w, static_cast<const char*>(name.address), L, !w.keep_case);
  if (w.internal) {
    if (!advance(w, 1, false)) return false;
    put(w, ' ');
    if (!w.child && !advance(w, 1, false)) return false;
  } else if (!new_record(w)) {
    return false;
  }
  for (;;) {
    const list_at where = at_entry(g, FOR_TYPE_END_LIST);
    if (where == list_at::end) break;
    if (where == list_at::broken) return fail(w, 48, 48);
    for_io_item oname{};
    if (const int r = next(g, &oname, &sh)) return fail(w, r, r);
    std::int32_t skipped = 0;
    if (!put_object(w, g, oname, -1, nullptr, nullptr, &skipped)) return false;
    if (skipped) continue;
    if (peek(g) != FOR_TYPE_END_LIST) {
      if (!room(w, 1)) return false;
      put(w, (u->option_flags & opt_alt_defaults) ? ' ' : w.sep);
      w.after_sep = true;
      w.mark = u->cursor;
    }
    if (!w.internal && !new_record(w)) return false;
  }
  drop_designators(w);
  const char* end = w.amp ? "/" : w.keep_case ? "$end" : "$END";
  const std::int64_t n = w.amp ? 1 : 4;
  // The terminator may go on in the next record of an internal file.
  if (!(w.internal ? advance(w, n, false) : left(u) >= n || fail(w, 66, 66))) return false;
  put_text(w, end, n);
  return true;
}

std::int32_t statement(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                       const for_item_desc* items, const std::uint64_t* args,
                       const std::uint8_t* kw, const std::uint64_t* kwv, bool internal_form) {
  for_lub* u = nullptr;
  if (const std::int32_t r = for__start_io_statement(internal_form ? &k_wint_nml : &k_wseq_nml,
                                                     iocb, internal_form ? zrt::unit::internal : unit,
                                                     flags, kw, kwv, &u))
    return r;
  writer w{};
  w.u = u;
  w.flags = zrt::valid_flags(flags);
  w.internal = u->unit == zrt::unit::internal;
  w.child = u->child_depth > 0;
  w.amp = (u->option_flags & opt_pad_allowed) != 0;
  w.keep_case = (w.flags & FOR_SF_NML_EXACT) != 0;
  w.names_only = (w.flags & FOR_SF_NML_NAMES_ONLY) != 0;
  w.compact = (u->override_flags & ovr_list_g_alt) != 0;
  w.sep = u->decimal == 2 ? ';' : ',';
  w.table = for_list_edit_table[(u->option_flags & opt_alt_list_widths) ? 1 : 0];
  w.outer_designators = u->stmt->nml_designators;
  w.outer_capacity = u->stmt->nml_designator_capacity;
  u->stmt->nml_designators = nullptr;
  u->stmt->nml_designator_capacity = 0;

  for_nml_group g{reinterpret_cast<const std::uint8_t*>(items), args};
  std::int32_t iostat = 0;
  if (const std::int32_t m = zrt::listio::nml::check_connection(u, w.internal, w.child, &iostat))
    return leave(w, m, iostat);
  if (internal_form && !open_internal(w, g)) return leave(w);
  for_shared_file* s = u->shared_file;
  if (!w.internal && s && s->marks[sf_nonadv_pending] && s->prompt_unit == u) {
    // The record this unit left open goes on.
    s->marks[sf_nonadv_pending] = 0;
    u->output_high = nullptr;
  } else if (!w.child) {
    if (const std::int32_t r = for__wseq_nml_restart_record(u)) return leave(w, r, r);
  }
  if (!write_group(w, g)) return leave(w);
  if (!w.internal && !w.child) {
    if (const int r = for__put_fmt_seq_record(u)) return leave(w, r, r);
    if (const int r = zrt::records::begin_fmt_record(u, true, "for_wseq_nml", __LINE__))
      return leave(w, r, r);
  }
  if (w.deferred) return leave(w, static_cast<std::int32_t>(w.deferred),
                               static_cast<std::int32_t>(w.deferred));
  copy_back(w);
  return zrt::listio::nml::end_statement(iocb, u);
}

}  // namespace

extern "C" {

std::int32_t for__wseq_nml_restart_record(for_lub* u) { return start_record(u, false, __LINE__); }

std::int32_t for__wseq_nml_next_record(for_lub* u) {
  if (const int r = for__put_fmt_seq_record(u)) return r;
  return start_record(u, true, __LINE__);
}

std::int32_t for_write_seq_nml(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                               const for_item_desc* items, const std::uint64_t* args, ...) {
  ZRT_STMT_KEYWORDS(flags, args, kw, kwv);
  return statement(iocb, unit, flags, items, args, kw, kwv, false);
}

std::int32_t for_write_int_nml(for_iocb* iocb, for_stmt_flags flags, const for_item_desc* items,
                               const std::uint64_t* args, ...) {
  ZRT_STMT_KEYWORDS(flags, args, kw, kwv);
  return statement(iocb, zrt::unit::internal, flags, items, args, kw, kwv, true);
}

}  // extern "C"

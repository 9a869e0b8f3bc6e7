// Namelist READ: the statement entries, the table-driven parser, object designators with
// subscripts, substrings and component paths, the value step, and the queries.
#include <cctype>
#include <cstdarg>
#include <cstring>

#include "core/codes.h"
#include "core/io_error.h"
#include "core/runtime.h"
#include "listio/listio.h"
#include "listio/nml_read.h"
#include "records/child_io.h"
#include "records/for_get.h"
#include "records/internal_file.h"
#include "records/io_stmt.h"
#include "records/records.h"
#include "units/units.h"
#include "zorbelrt/listio.h"

using namespace zrt::lub;
using zrt::listio::nml::lexer;

namespace {

char k_internal_name[] = "Internal Formatted NML Read";
char k_decode_name[] = "NML DECODE";

namespace err = zrt::err;
constexpr std::int64_t k_levels_step = 100;

// A component of a structure assigned as a whole: where it lies in one element.
struct leaf {
  for_nml_object rec;  // component_offset: from the element's start
};

// An index of the group's object names, built once a statement's linear searches have
// passed over enough entries to pay for it: the names hashed after the same folding the
// comparison uses, each with where its name item stands in the group.  It covers the
// objects up to `resume`; a name it does not hold is searched for from there as before, so
// a broken list is met exactly where a plain search meets it.  Lives for one statement (a
// group's descriptor could lie at an address another group takes later).
struct name_index {
  struct entry {
    const char* name;
    std::int64_t len;
    for_nml_group at;  // at the object's name item
    std::uint32_t hash;
  };
  entry* entries;
  std::int64_t count, cap;
  std::int32_t* table;  // -1: empty; linear probing, so equal names keep the group's order
  std::uint64_t mask;
  for_nml_group resume;
  bool built;
  std::int64_t passed;  // entries the linear searches have passed over
};

struct parser {
  for_iocb* iocb;
  for_lub* u;
  std::uint64_t flags;
  bool internal, owns_copy, child, exact;
  for_nml_group query_items;  // at the group-name item
  for_nml_group objects;      // after the group name
  const char* group_name;
  std::int64_t group_len;
  int state, prev_state, prev_class;
  for_nml_token t;
  // The designator: level 0 the group object, then one level per component.
  for_nml_object* levels;
  std::int64_t levels_cap;
  int depth;
  bool have_object;
  bool path;       // the designator went through a component list
  bool structure;  // the last level is a structure assigned component by component
  leaf* leaves;
  std::int64_t nleaves, leaves_cap;
  // The target walk of a path.
  bool walk_started, walk_done;
  std::int64_t leaf_no;
  for_nml_object leaf_walk;
  name_index names;
  lexer lx;
};

for_nml_object& current(parser& p) { return p.levels[p.depth - 1]; }

void release_memory(parser& p) {
  for__vm_free(p.lx.buf);
  p.lx.buf = nullptr;
  p.lx.cap = 0;
  for__vm_free(p.levels);
  p.levels = nullptr;
  p.levels_cap = 0;
  for__vm_free(p.leaves);
  p.leaves = nullptr;
  p.leaves_cap = 0;
  for__vm_free(p.names.entries);
  for__vm_free(p.names.table);
  p.names = {};
}

void drop_internal_copy(parser& p) {
  if (!p.owns_copy) return;
  p.owns_copy = false;
  zrt::records::internal_copy_end(p.u, false);
}

std::int32_t leave(parser& p, std::int32_t message, std::int32_t iostat) {
  release_memory(p);
  drop_internal_copy(p);
  return zrt::io::fail_statement(p.u, 1, message, iostat, zrt::io::fail_free_iomsg);
}

bool same_name(const char* a, std::int64_t an, const char* b, std::int64_t bn, bool exact) {
  if (an != bn) return false;
  for (std::int64_t i = 0; i < an; ++i) {
    const int x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (exact ? x != y : std::toupper(x) != std::toupper(y)) return false;
  }
  return true;
}

// A record for an object from its value item.
void set_up(for_nml_object& o, const for_io_item& it, const for_io_shape& sh) {
  std::memset(&o, 0, sizeof o);
  o.addr = static_cast<char*>(it.address);
  o.type_code = it.type_code;
  o.byte_len = static_cast<std::int64_t>(it.byte_length);
  o.elem_len = it.element_length;
  if (sh.form == FOR_FORM_SECTION || sh.form == FOR_FORM_SECTION_LENGTH) {
    o.rank = sh.rank;
    for (int d = 0; d < sh.rank; ++d) {
      o.dims[d] = {sh.dim[d].lower, sh.dim[d].upper, sh.dim[d].stride};
      o.section[d] = {sh.dim[d].lower, sh.dim[d].upper, 1};
      if (sh.dim[d].lower != sh.dim[d].upper) o.multi_element = true;
    }
    o.restart_walk = true;
  } else if (sh.form == FOR_FORM_ARRAY || sh.form == FOR_FORM_ARRAY_LENGTH) {
    // A whole contiguous array: one dimension from 1.
    const std::int64_t el = zrt::type::is_complex(it.type_code) ? 2 * it.element_length
                                                                : it.element_length;
    const std::int64_t n = el > 0 ? o.byte_len / el : 0;
    o.rank = 1;
    o.dims[0] = {1, n, el};
    o.section[0] = {1, n, 1};
    o.multi_element = n > 1;
    o.restart_walk = true;
  }
}

bool is_empty_array(const for_nml_object& o) {
  if (o.rank == 0) return false;
  if (o.byte_len == 0 || o.elem_len == 0) return true;
  for (int d = 0; d < o.rank; ++d)
    if (o.dims[d].lower > o.dims[d].upper) return true;
  return false;
}

// Room for level n; 0 or 41.
int reserve_level(parser& p, int n) {
  if (n < p.levels_cap) return 0;
  void* q = p.levels;
  const std::int64_t grown = p.levels_cap + k_levels_step;
  if (for__vm_realloc(static_cast<std::uint64_t>(grown) * sizeof(for_nml_object), &q,
                      p.levels_cap * static_cast<std::int64_t>(sizeof(for_nml_object))) != 0)
    return err::insufficient_memory;
  p.levels = static_cast<for_nml_object*>(q);
  p.levels_cap = grown;
  return 0;
}

// Finds a name in an item list ending at `end_type`: the list at the value item of the
// found object.  0, 19 when it is not there, or 48.  *passed counts the entries passed over.
int find_in(parser& p, for_nml_group& g, int end_type, const char* name, std::int64_t len,
            for_io_item* value, for_io_shape* shape, std::int64_t* passed = nullptr) {
  for (;;) {
    if (zrt::listio::nml::at_entry(g, end_type) != zrt::listio::nml::list_at::entry)
      return err::namelist_bad_reference;
    for_io_item nm{};
    for_io_shape nsh;
    if (const int r = zrt::listio::nml::next(g, &nm, &nsh)) return r;
    if (const int r = zrt::listio::nml::next(g, value, shape)) return r;
    const bool match = same_name(static_cast<const char*>(nm.address), nm.element_length, name,
                                 len, p.exact);
    if (match) return 0;
    if (passed) ++*passed;
    if (zrt::listio::nml::peek(g) == FOR_TYPE_BYTES) {
      if (const int r = zrt::listio::nml::skip_components(g)) return r;
    }
  }
}

// Small groups are searched linearly: the index pays only past this many entries passed.
constexpr std::int64_t k_index_after = 8;

std::uint32_t name_hash(const char* s, std::int64_t n, bool exact) {
  std::uint32_t h = 2166136261u ^ static_cast<std::uint32_t>(n);
  for (std::int64_t i = 0; i < n; ++i) {
    const int c = static_cast<unsigned char>(s[i]);
    h = (h ^ static_cast<std::uint32_t>(exact ? c : std::toupper(c))) * 16777619u;
  }
  return h ^ (h >> 15);
}

// True when decoding the next entry stays silent: entries the decoder reports as internal
// faults are left to a plain search, which meets them only when it gets there.
bool quiet(const for_nml_group& g) {
  const unsigned type = g.desc[0], form = g.desc[1];
  if (type > FOR_TYPE_LAST) return true;
  const int size = for_type_size_table[type].size;
  if (size == -3) return false;
  if (size == 0 || size == -4) return true;
  return form != 2 && form != 9;
}

// Decodes the next entry when that is quiet and succeeds.
bool next_quietly(for_nml_group& g, for_io_item* item, for_io_shape* shape) {
  return quiet(g) && zrt::listio::nml::next(g, item, shape) == 0;
}

// skip_components, when every entry it passes is quiet and good.
bool skip_quietly(for_nml_group& g) {
  for_io_item it;
  for_io_shape sh;
  if (!next_quietly(g, &it, &sh) || it.type_code != FOR_TYPE_BYTES) return false;
  for (std::int64_t k = 1; k < it.element_length; ++k) {
    if (zrt::listio::nml::at_entry(g, -1) != zrt::listio::nml::list_at::entry) return false;
    for_io_item c;
    if (!next_quietly(g, &c, &sh)) return false;
  }
  return true;
}

// Indexes the objects of the group up to its end or the first entry a plain search could
// not pass quietly.  False when the heap refuses (plain searches go on then).
bool build_index(parser& p) {
  name_index& x = p.names;
  x.built = true;
  for_nml_group g = p.objects;
  while (zrt::listio::nml::at_entry(g, -1) == zrt::listio::nml::list_at::entry &&
         x.count < INT32_MAX / 4) {
    for_nml_group next = g;
    for_io_item nm{}, v{};
    for_io_shape nsh, sh;
    if (!next_quietly(next, &nm, &nsh) || !next_quietly(next, &v, &sh)) break;
    if (zrt::listio::nml::peek(next) == FOR_TYPE_BYTES && !skip_quietly(next)) break;
    if (x.count == x.cap) {
      void* q = x.entries;
      const std::int64_t grown = x.cap ? 2 * x.cap : 256;
      if (for__vm_realloc(static_cast<std::uint64_t>(grown) * sizeof(name_index::entry), &q,
                          x.cap * static_cast<std::int64_t>(sizeof(name_index::entry))) != 0)
        return false;
      x.entries = static_cast<name_index::entry*>(q);
      x.cap = grown;
    }
    const char* s = static_cast<const char*>(nm.address);
    x.entries[x.count++] = {s, nm.element_length, g, name_hash(s, nm.element_length, p.exact)};
    g = next;
  }
  x.resume = g;
  std::uint64_t size = 16;
  while (size < 2 * static_cast<std::uint64_t>(x.count)) size *= 2;
  void* q = nullptr;
  if (for__vm_get(size * sizeof(std::int32_t), 0, &q) != 0 || !q) return false;
  x.table = static_cast<std::int32_t*>(q);
  std::memset(x.table, 0xff, size * sizeof(std::int32_t));
  x.mask = size - 1;
  for (std::int64_t i = 0; i < x.count; ++i) {
    std::uint64_t k = x.entries[i].hash & x.mask;
    while (x.table[k] >= 0) k = (k + 1) & x.mask;
    x.table[k] = static_cast<std::int32_t>(i);
  }
  return true;
}

// The group's object by the index: what find_in on the whole group gives.
int find_indexed(parser& p, for_nml_group& g, const char* name, std::int64_t len,
                 for_io_item* value, for_io_shape* shape) {
  const name_index& x = p.names;
  const std::uint32_t h = name_hash(name, len, p.exact);
  for (std::uint64_t k = h & x.mask;; k = (k + 1) & x.mask) {
    const std::int32_t i = x.table[k];
    if (i < 0) break;
    const name_index::entry& e = x.entries[i];
    if (e.hash != h || !same_name(e.name, e.len, name, len, p.exact)) continue;
    g = e.at;
    for_io_item nm{};
    for_io_shape nsh;
    if (const int r = zrt::listio::nml::next(g, &nm, &nsh)) return r;
    return zrt::listio::nml::next(g, value, shape);
  }
  g = x.resume;
  return find_in(p, g, -1, name, len, value, shape);
}

// The object named by the token (NS_OBJECT).  0 or an error.
int find_object(parser& p) {
  p.lx.whole_array = true;
  p.lx.period_used = p.lx.percent_used = false;
  for_nml_group g = p.objects;
  for_io_item v{};
  for_io_shape sh;
  sh.form = 0;
  sh.rank = 0;
  name_index& x = p.names;
  if (!x.built && x.passed > k_index_after && !build_index(p)) {
    for__vm_free(x.entries);
    for__vm_free(x.table);
    x.entries = nullptr;
    x.table = nullptr;
    x.count = x.cap = 0;
  }
  if (x.table) {
    if (const int r = find_indexed(p, g, p.lx.buf, p.t.len, &v, &sh)) return r;
  } else if (const int r = find_in(p, g, -1, p.lx.buf, p.t.len, &v, &sh, &x.passed)) {
    return r;
  }
  if (const int r = reserve_level(p, 0)) return r;
  p.depth = 1;
  for_nml_object& o = p.levels[0];
  set_up(o, v, sh);
  o.iterate = 1;
  o.has_components = p.lx.pad_allowed && zrt::listio::nml::peek(g) == FOR_TYPE_BYTES;
  o.components = g;
  p.t.obj_type = static_cast<std::uint8_t>(o.type_code);
  p.have_object = true;
  p.path = false;
  p.structure = false;
  p.walk_started = p.walk_done = false;
  return 0;
}

// Subscripts on the current level (NS_SUBSCRIPTS).
int check_subscripts(parser& p) {
  for_nml_object& o = current(p);
  const bool strict = p.path || o.has_components;
  if (p.t.nsubs != o.rank) return err::namelist_bad_reference;
  bool multi = false;
  for (int d = 0; d < o.rank; ++d) {
    const std::int64_t lo = o.dims[d].lower, hi = o.dims[d].upper;
    for_nml_subscript s = p.t.subs[d];
    if (s.first < lo || s.first > hi || s.last < lo) return err::namelist_bad_reference;
    if ((s.step > 0 && s.last < s.first) || (s.step < 0 && s.last > s.first))
      return err::namelist_bad_reference;
    if (strict && s.last > hi) return err::namelist_bad_reference;
    if (s.step > 0 && s.last > hi) s.last = hi;
    if (s.first != s.last && s.step != 0) multi = true;
    o.section[d] = s;
  }
  o.multi_element = multi;
  o.subscripts_given = true;
  o.restart_walk = true;
  return 0;
}

int check_substring(parser& p) {
  for_nml_object& o = current(p);
  if (o.type_code != FOR_TYPE_CHARACTER) return err::namelist_bad_reference;
  if (p.path && o.rank != 0 && !o.subscripts_given) return err::namelist_bad_reference;
  std::int64_t first = p.t.substr_first, last = p.t.substr_last;
  if (last == 0) last = o.elem_len;
  if (first > last || last > o.elem_len) return err::namelist_bad_reference;
  o.substr_first = first;
  o.substr_last = last;
  o.substring_given = true;
  return 0;
}

// A component of the current level ('%' or '.' and then its name).  0 or an error.
int enter_component(parser& p) {
  for_nml_object& parent = current(p);
  if (!parent.has_components) return err::namelist_syntax;
  // The component's name.
  for (;;) {
    std::memset(&p.t.subs, 0, sizeof p.t.subs);
    p.t.len = 0;
    p.t.tclass = 0;
    if (zrt::listio::nml::get_token(p.lx, NS_COMPONENT, &p.t, nullptr) != 0) return err::namelist_syntax;
    if (p.t.tclass == TK_END_OF_RECORD) continue;
    break;
  }
  if (p.t.tclass == TK_END_OF_FILE) return err::end_of_file;
  if (p.t.tclass != TK_NAME) return err::namelist_syntax;
  for_nml_group g = parent.components;
  for_io_item marker{};
  for_io_shape msh;
  if (const int r = zrt::listio::nml::next(g, &marker, &msh)) return r;
  for_io_item v{};
  for_io_shape sh;
  sh.form = 0;
  sh.rank = 0;
  if (const int r = find_in(p, g, FOR_TYPE_NO_DATA, p.lx.buf, p.t.len, &v, &sh)) return r;
  if (const int r = reserve_level(p, p.depth)) return r;
  for_nml_object& c = p.levels[p.depth];
  const char* parent_addr = p.levels[p.depth - 1].addr;
  set_up(c, v, sh);
  c.component_offset = c.addr - parent_addr;
  c.has_components = zrt::listio::nml::peek(g) == FOR_TYPE_BYTES;
  c.iterate = c.has_components ? 1 : 0;
  c.components = g;
  ++p.depth;
  p.path = true;
  p.t.obj_type = static_cast<std::uint8_t>(c.type_code);
  return 0;
}

// Flattens the components of a structure level into leaves, nested types included.
int add_leaves(parser& p, const for_nml_object& s, std::int64_t base_offset) {
  for_nml_group g = s.components;
  for_io_item marker{};
  for_io_shape msh;
  if (const int r = zrt::listio::nml::next(g, &marker, &msh)) return r;
  for (;;) {
    const auto at = zrt::listio::nml::at_entry(g, FOR_TYPE_NO_DATA);
    if (at == zrt::listio::nml::list_at::end) return 0;
    if (at == zrt::listio::nml::list_at::broken) return err::invalid_argument;
    for_io_item nm{}, v{};
    for_io_shape nsh, sh;
    sh.form = sh.rank = 0;
    if (const int r = zrt::listio::nml::next(g, &nm, &nsh)) return r;
    if (const int r = zrt::listio::nml::next(g, &v, &sh)) return r;
    for_nml_object c;
    set_up(c, v, sh);
    c.component_offset = base_offset + (c.addr - s.addr);
    c.has_components = zrt::listio::nml::peek(g) == FOR_TYPE_BYTES;
    c.components = g;
    if (c.has_components) {
      // Each element of a nested structure contributes its own components.
      const std::int64_t n = c.rank ? (c.elem_len > 0 ? c.byte_len / c.elem_len : 0) : 1;
      for (std::int64_t k = 0; k < n; ++k) {
        std::int64_t off = 0;
        if (c.rank) {
          std::int64_t rest = k;
          for (int d = 0; d < c.rank; ++d) {
            const std::int64_t ext = c.dims[d].upper - c.dims[d].lower + 1;
            off += (rest % ext) * c.dims[d].stride;
            rest /= ext;
          }
        }
        if (const int r = add_leaves(p, c, c.component_offset + off)) return r;
      }
      if (const int r = zrt::listio::nml::skip_components(g)) return r;
      continue;
    }
    // A component of no elements takes no value: its first element would lie past it.
    if (is_empty_array(c)) continue;
    if (p.nleaves == p.leaves_cap) {
      void* q = p.leaves;
      const std::int64_t grown = p.leaves_cap + k_levels_step;
      if (for__vm_realloc(static_cast<std::uint64_t>(grown) * sizeof(leaf), &q,
                          p.leaves_cap * static_cast<std::int64_t>(sizeof(leaf))) != 0)
        return err::insufficient_memory;
      p.leaves = static_cast<leaf*>(q);
      p.leaves_cap = grown;
    }
    p.leaves[p.nleaves++].rec = c;
  }
}

// The designator reached '=' on a path or on a structure: the walk over its targets.
int begin_path(parser& p) {
  for_nml_object& last = current(p);
  p.structure = last.has_components;
  p.nleaves = 0;
  for (int i = 0; i < p.depth; ++i) {
    const for_nml_object& o = p.levels[i];
    if (is_empty_array(o)) return err::namelist_too_many_values;
    if (i > 0 && o.multi_element && p.levels[i - 1].multi_element &&
        !(o.iterate && p.levels[i - 1].iterate))
      return err::namelist_bad_reference;
  }
  if (p.structure) {
    if (const int r = add_leaves(p, last, 0)) return r;
  }
  p.walk_started = p.walk_done = false;
  return 0;
}

// The index walk over one level's section, first subscript fastest; false once every index
// went back to its first subscript.
bool step_index(for_nml_object& o, bool widen) {
  for (int d = 0; d < o.rank; ++d) {
    for_nml_subscript& s = o.section[d];
    if (widen) {
      s.first = o.dims[d].lower;
      s.last = o.dims[d].upper;
    }
    const std::int64_t n = o.index[d] + s.step;
    if (s.step > 0 && n <= s.last) {
      o.index[d] = n;
      return true;
    }
    if (s.step < 0 && n >= s.last) {
      o.index[d] = n;
      return true;
    }
    if (s.step == 0) return true;
    o.index[d] = s.first;
  }
  return false;
}

void start_index(for_nml_object& o) {
  for (int d = 0; d < o.rank; ++d) o.index[d] = o.section[d].first;
}

char* element_of(const for_nml_object& o, char* base) {
  char* a = base;
  for (int d = 0; d < o.rank; ++d) a += (o.index[d] - o.dims[d].lower) * o.dims[d].stride;
  return a;
}

// The address of the current target of a path, and its record.
char* path_target(parser& p, const for_nml_object** rec) {
  char* a = nullptr;
  for (int i = 0; i < p.depth; ++i) {
    const for_nml_object& o = p.levels[i];
    a = i == 0 ? element_of(o, o.addr) : element_of(o, a + o.component_offset);
  }
  if (p.structure) {
    const for_nml_object& l = p.leaf_walk;
    *rec = &p.leaves[p.leaf_no].rec;
    return element_of(l, a + l.component_offset);
  }
  *rec = &current(p);
  return a;
}

void start_leaf(parser& p) {
  p.leaf_walk = p.leaves[p.leaf_no].rec;
  start_index(p.leaf_walk);
}

// Moves the path walk to its next target; false when there is none.
bool path_next(parser& p) {
  if (p.structure) {
    if (step_index(p.leaf_walk, false)) return true;
    if (++p.leaf_no < p.nleaves) {
      start_leaf(p);
      return true;
    }
    p.leaf_no = 0;
    start_leaf(p);
  }
  for (int i = p.depth - 1; i >= 0; --i) {
    if (step_index(p.levels[i], false)) return true;
    start_index(p.levels[i]);
  }
  return false;
}

void path_start(parser& p) {
  for (int i = 0; i < p.depth; ++i) start_index(p.levels[i]);
  p.leaf_no = 0;
  if (p.structure) {
    if (p.nleaves == 0) {
      p.walk_done = true;
    } else {
      start_leaf(p);
    }
  }
  p.walk_started = true;
}

// Copies the token into an element of the object `o`.
int copy_value(const for_nml_object& o, char* at, const for_nml_token& t, const char* buf) {
  const int type = o.type_code;
  switch (type) {
    case 5: case 6: case 14:
      std::memcpy(at, buf, 1);
      return 0;
    case 7: case 8: case 15:
      std::memcpy(at, buf, 2);
      return 0;
    case 9: case 10: case 13: case 16: case 25: case 26:
      std::memcpy(at, buf, 4);
      return 0;
    case 11: case 12: case 17: case 45: case 46: case 48:
      std::memcpy(at, buf, 8);
      return 0;
    case 50:
      std::memcpy(at, buf, 16);
      return 0;
    case 28: case 29: case 31: case 40: case 42: case 43: case 44: case 52: {
      const std::size_t part = type == 52 ? 16 : (type >= 40 ? 8 : 4);
      std::memcpy(at, buf, part);
      if (t.tclass == TK_COMPLEX_VALUE)
        std::memcpy(at + part, buf + part, part);
      else
        std::memset(at + part, 0, part);
      return 0;
    }
    case FOR_TYPE_CHARACTER: {
      std::int64_t from = 0, to = o.elem_len;
      if (o.substring_given) {
        from = o.substr_first - 1;
        to = o.substr_last;
      }
      const std::int64_t room = to - from;
      if (room <= 0) return 0;
      const std::int64_t n = t.len < room ? t.len : room;
      if (n > 0) std::memcpy(at + from, buf, static_cast<std::size_t>(n));
      if (room > n) std::memset(at + from + n, ' ', static_cast<std::size_t>(room - n));
      return 0;
    }
    default:
      return err::invalid_argument;
  }
}

bool is_value_class(int c) {
  return c == TK_INT_VALUE || c == TK_NUM_VALUE || c == TK_CHAR_VALUE ||
         c == TK_CONVERTED_VALUE || c == TK_COMPLEX_VALUE;
}

// The value step (NS_VALUES) for the token.  0 or an error.
int value_step(parser& p) {
  for_nml_token& t = p.t;
  int cls = t.tclass;
  if (cls == TK_END_OF_RECORD) {
    if (p.prev_class == TK_SEPARATOR) p.t.tclass = TK_SEPARATOR;
    return 0;
  }
  for_nml_object& o = current(p);
  const bool walk_path = p.path || p.structure;
  if (!walk_path && o.restart_walk) {
    start_index(o);
    p.walk_done = false;
    o.restart_walk = false;
  }
  if (walk_path && !p.walk_started) path_start(p);
  const bool scalar = !walk_path && o.rank == 0;
  // One target passed over (a null value).
  auto skip_one = [&]() -> int {
    if (walk_path) {
      if (p.walk_done) return err::namelist_too_many_values;
      if (!path_next(p)) p.walk_done = true;
      return 0;
    }
    if (p.walk_done) return err::namelist_too_many_values;
    if (!step_index(o, p.lx.whole_array)) p.walk_done = true;
    return 0;
  };
  if (cls == TK_SEPARATOR) {
    if (p.prev_class == TK_SEPARATOR) {
      if (scalar) return err::namelist_too_many_values;
      return skip_one();
    }
    if (p.prev_state == NS_EQUALS && !scalar) return skip_one();
    return 0;
  }
  if (!is_value_class(cls)) return 0;
  const for_nml_object* target = &o;
  if (walk_path && !p.walk_done) path_target(p, &target);
  // Past the last target the structure itself is no target: too many values, whatever kind.
  if (walk_path && p.walk_done) return err::namelist_too_many_values;
  const bool character = target->type_code == FOR_TYPE_CHARACTER;
  if (!t.is_null && (character != (cls == TK_CHAR_VALUE))) return zrt::err::input_conversion;
  if (scalar) {
    if (p.prev_state == NS_VALUES || t.repeat) return err::namelist_too_many_values;
    if (!t.is_null) return copy_value(o, o.addr, t, p.lx.buf);
    return 0;
  }
  if (!walk_path && is_empty_array(o)) return t.is_null ? 0 : err::namelist_too_many_values;
  const std::int64_t reps = t.repeat > 0 ? t.repeat : 1;
  for (std::int64_t k = 0; k < reps; ++k) {
    if (p.walk_done) return err::namelist_too_many_values;
    if (walk_path) {
      const for_nml_object* rec = nullptr;
      char* at = path_target(p, &rec);
      if (!t.is_null) {
        if ((rec->type_code == FOR_TYPE_CHARACTER) != (cls == TK_CHAR_VALUE))
          return zrt::err::input_conversion;
        if (const int r = copy_value(*rec, at, t, p.lx.buf)) return r;
      }
      if (!path_next(p)) p.walk_done = true;
      continue;
    }
    char* at = element_of(o, o.addr);
    if (!t.is_null) {
      if (const int r = copy_value(o, at, t, p.lx.buf)) return r;
    }
    if (!step_index(o, p.lx.whole_array)) p.walk_done = true;
  }
  return 0;
}

// An object with user-defined input: its procedure reads the value text from the unit's
// current position as a child transfer.  0 or an error.
int read_child(parser& p, const for_nml_object& o, char* at, std::int32_t* iostat_out) {
  for_lub* u = p.u;
  // Characters the lexer looked at and stepped back over go back to the record.
  lexer& lx = p.lx;
  if (lx.ring_pending > 0 && u->cursor - lx.ring_pending >= u->record_start)
    u->cursor -= lx.ring_pending;
  lx.ring_index = lx.ring_pending = lx.ring_column = 0;
  for_io_item item{at, 0, FOR_TYPE_UDIO, o.elem_len};
  std::int32_t message = 0;
  *iostat_out = 0;
  if (zrt::records::run_child_formatted(u, item, "NAMELIST", 8, nullptr, &message, iostat_out))
    return message;
  return 0;
}

// '?' and '=?': the group on unit -2.
int query(parser& p, bool names_only) {
  for_iocb cb{};
  std::uint64_t f = (p.flags | FOR_SF_NML_QUERY) & ~(FOR_SF_KEYWORDS);
  if (names_only)
    f |= FOR_SF_NML_NAMES_ONLY;
  else
    f &= ~FOR_SF_NML_NAMES_ONLY;
  return for_write_seq_nml(&cb, -2, f, reinterpret_cast<const for_item_desc*>(p.query_items.desc),
                           p.query_items.args);
}

std::int32_t finish(parser& p) {
  for_lub* u = p.u;
  release_memory(p);
  if (p.t.tclass == TK_END_OF_FILE) return leave(p, err::end_of_file, err::end_of_file);
  drop_internal_copy(p);
  return zrt::listio::nml::end_statement(p.iocb, u);
}

// True where the input stands at the start of a value.
bool at_value_start(parser& p) {
  if (p.state == NS_EQUALS) return p.t.tclass == TK_EQUALS;
  if (p.state != NS_VALUES) return false;
  if (p.t.tclass == TK_SEPARATOR) return true;
  return is_value_class(p.t.tclass) && zrt::listio::nml::value_follows(p.lx);
}

// The parser loop.
std::int32_t parse(parser& p) {
  p.state = NS_BEFORE_GROUP;
  p.prev_state = 0;
  p.prev_class = 0;
  for (;;) {
    p.prev_class = p.t.tclass;
    std::uint8_t obj_type = p.t.obj_type;
    // Values are scanned for the element they go to.
    if (p.have_object && (p.path || p.structure) && p.state != NS_OBJECT &&
        p.state != NS_SUBSCRIPTS && p.state != NS_SUBSTRING) {
      if (!p.walk_started) path_start(p);
      const for_nml_object* rec = nullptr;
      if (!p.walk_done) {
        char* at = path_target(p, &rec);
        obj_type = static_cast<std::uint8_t>(rec->type_code);
        // A component with user-defined input, met by a path or a whole-structure
        // assignment: its procedure reads its value where the value starts (after '=',
        // after a separator, or after blanks and record ends that follow a value).
        if (obj_type == FOR_TYPE_UDIO && at_value_start(p)) {
          std::int32_t iostat = 0;
          if (const int e = read_child(p, *rec, at, &iostat)) return leave(p, e, iostat);
          if (!path_next(p)) p.walk_done = true;
          p.state = NS_VALUES;
          p.t.tclass = TK_CHAR_VALUE;
          continue;
        }
      }
    }
    std::memset(&p.t, 0, sizeof p.t);
    p.t.text = p.lx.buf;
    p.t.obj_type = obj_type;
    const for_nml_object* obj = p.have_object ? &current(p) : nullptr;
    if (obj && obj->has_components && !p.structure) p.t.in_component = 1;
    int next;
    const int r = zrt::listio::nml::get_token(p.lx, p.state, &p.t, obj);
    if (r != 0) {
      if (r == err::insufficient_memory)
        return leave(p, err::insufficient_memory, err::insufficient_memory);
      next = NS_ERROR;
    } else {
      p.prev_state = p.state;
      next = for_nml_state_table[p.state * 17 + p.t.tclass];
      // A component of an object on the component path.
      if (next == NS_COMPONENT && p.lx.pad_allowed && obj && obj->has_components) {
        const int e = enter_component(p);
        if (e == err::namelist_syntax) return leave(p, err::namelist_syntax, err::namelist_syntax);
        if (e) return leave(p, e, e);
        p.state = NS_OBJECT;
        p.t.tclass = TK_NAME;
        continue;
      }
    }
    const int from = p.state;
    p.state = next;
    switch (next) {
      case NS_ERROR:
      case NS_COMPONENT:
        return leave(p, err::namelist_syntax, err::namelist_syntax);
      case NS_IN_GROUP:
        if (from == NS_GROUP_DELIM && p.t.tclass == TK_NAME &&
            !same_name(p.lx.buf, p.t.len, p.group_name, p.group_len, p.exact))
          p.state = NS_BEFORE_GROUP;
        break;
      case NS_OBJECT:
        if (p.t.tclass == TK_NAME) {
          if (const int e = find_object(p)) return leave(p, e, e);
        }
        break;
      case NS_SUBSCRIPTS:
        if (p.t.tclass == TK_SUBSCRIPTS) {
          if (const int e = check_subscripts(p)) return leave(p, e, e);
        }
        break;
      case NS_SUBSTRING:
        if (p.t.tclass == TK_SUBSTRING) {
          if (const int e = check_substring(p)) return leave(p, e, e);
        }
        break;
      case NS_EQUALS:
        if (p.t.tclass == TK_EQUALS && p.have_object && (p.path || current(p).has_components)) {
          if (const int e = begin_path(p)) return leave(p, e, e);
        }
        if (p.t.tclass == TK_EQUALS && p.have_object && current(p).type_code == FOR_TYPE_UDIO &&
            !p.structure) {
          char* at = current(p).addr;
          if (p.path) {
            path_start(p);
            const for_nml_object* rec = nullptr;
            at = path_target(p, &rec);
          }
          std::int32_t iostat = 0;
          // A procedure's failure: 127 with its IOSTAT value.
          if (const int e = read_child(p, current(p), at, &iostat)) return leave(p, e, iostat);
          // The next element of the path, if any, is read by the procedure too.
          if (p.path && !path_next(p)) p.walk_done = true;
          p.state = NS_VALUES;
          p.t.tclass = TK_CHAR_VALUE;
        }
        break;
      case NS_VALUES:
        if (const int e = value_step(p)) return leave(p, e, e);
        break;
      case NS_QUERY_NAMES:
      case NS_QUERY_VALUES: {
        if (const std::int32_t e = query(p, next == NS_QUERY_NAMES)) return leave(p, e, e);
        p.state = from == NS_VALUES ? NS_IN_GROUP : from;
        break;
      }
      case NS_END_GROUP:
        return finish(p);
      default:
        break;
    }
  }
}

bool rint_acquired(for_lub* u, std::uint64_t flags, std::int32_t*) {
  zrt::listio::internal_file_options(u, flags);
  u->file_name = k_internal_name;
  return false;
}

constexpr for_stmt_desc k_rseq_nml = {
    .kind = for_kind_read_nml,
    .access = 1,  // SEQUENTIAL
    .status = 1,  // OLD
    .form = 1,    // FORMATTED
    .formatted = true,
    .eor = false,
    .internal_file = false,
    .option_scopes = 0,
    .checks = stmt_check_formatted,
    .source = "for_rseq_nml",
    .on_acquired = nullptr,
    .on_connected = nullptr,
};

constexpr for_stmt_desc k_rint_nml =
    zrt::records::internal_statement_desc(for_kind_read_nml, "for_rseq_nml", rint_acquired);

// The internal file of the internal form: a work copy is read record by record.
int open_internal(parser& p, for_nml_group& g) {
  for_lub* u = p.u;
  u->open_flags |= open_formatted;
  for_io_item file{};
  for_io_shape sh;
  if (const int r = zrt::listio::nml::next(g, &file, &sh)) return r;
  const std::uint64_t el =
      file.element_length > 0 ? static_cast<std::uint64_t>(file.element_length) : 0;
  const std::uint64_t total = static_cast<std::int64_t>(file.byte_length) > 0 ? file.byte_length : 0;
  const bool decode = file.type_code == FOR_TYPE_INT1;
  if (decode) u->file_name = k_decode_name;
  if (const int r = zrt::records::internal_copy_begin(u, file, sh.form, sh, decode)) return r;
  p.owns_copy = true;
  u->record_size = decode ? total : el;
  u->recl = el;
  u->max_record = (sh.form == FOR_FORM_ARRAY_LENGTH || sh.form == FOR_FORM_SECTION_LENGTH)
                      ? (el ? total / el : 0)
                      : 1;
  // Only whole records are read.
  std::uint64_t used = total;
  if (!decode && el && sh.form != FOR_FORM_ARRAY_LENGTH && sh.form != FOR_FORM_SECTION_LENGTH)
    used = el < total ? el : total;
  // Records of no characters hold nothing: the file ends at once.
  if (!decode) used = el ? (used / el) * el : 0;
  zrt::listio::nml::limit_internal(u, used);
  return 0;
}

std::int32_t statement(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                       const for_item_desc* items, const std::uint64_t* args,
                       const std::uint8_t* kw, const std::uint64_t* kwv, bool internal_form) {
  for_lub* u = nullptr;
  if (const std::int32_t r = for__start_io_statement(internal_form ? &k_rint_nml : &k_rseq_nml,
                                                     iocb, internal_form ? zrt::unit::internal : unit,
                                                     flags, kw, kwv, &u))
    return r;
  parser p{};
  p.iocb = iocb;
  p.u = u;
  p.flags = zrt::valid_flags(flags);
  p.internal = u->unit == zrt::unit::internal;
  p.child = u->child_depth > 0;
  p.exact = (p.flags & FOR_SF_NML_EXACT) != 0;
  lexer& lx = p.lx;
  lx.u = u;
  lx.internal = p.internal;
  lx.pad_allowed = (u->option_flags & opt_pad_allowed) != 0;
  lx.list_input_alt = (u->override_flags & ovr_list_input_alt) != 0;
  lx.sep = u->decimal == 2 ? ';' : ',';
  lx.mark = u->decimal == 2 ? ',' : '.';
  lx.table = for_list_edit_table[(u->option_flags & opt_alt_list_widths) ? 1 : 0];

  for_nml_group g{reinterpret_cast<const std::uint8_t*>(items), args};
  std::int32_t iostat = 0;
  if (const std::int32_t m = zrt::listio::nml::check_connection(u, p.internal, p.child, &iostat))
    return leave(p, m, iostat);
  if (internal_form) {
    if (const int r = open_internal(p, g)) return leave(p, r, r);
  }
  p.query_items = g;
  for_io_item name{};
  for_io_shape sh;
  if (const int r = zrt::listio::nml::next(g, &name, &sh)) return leave(p, r, r);
  p.group_name = static_cast<const char*>(name.address);
  p.group_len = name.element_length > 0 ? name.element_length : 0;
  p.objects = g;
  if (!p.internal) {
    for_shared_file* s = u->shared_file;
    if (s && s->marks[sf_nonadv_read_pending]) {
      u->record_start = u->cursor;
    } else if (!p.child) {
      if (const int r = for__get_seq_record(u, nullptr, nullptr)) return leave(p, r, r);
      if (u->record_number != INT32_MIN) ++u->record_number;
      u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
      u->record_start = u->cursor;
    }
    if (s) s->marks[sf_nonadv_read_pending] = 0;
  }
  if (!lx.reserve(0, zrt::listio::nml::token_buffer_size)) return leave(p, err::insufficient_memory, err::insufficient_memory);
  return parse(p);
}

}  // namespace

extern "C" {

std::int32_t for_read_seq_nml(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                              const for_item_desc* items, const std::uint64_t* args, ...) {
  ZRT_STMT_KEYWORDS(flags, args, kw, kwv);
  return statement(iocb, unit, flags, items, args, kw, kwv, false);
}

std::int32_t for_read_int_nml(for_iocb* iocb, for_stmt_flags flags, const for_item_desc* items,
                              const std::uint64_t* args, ...) {
  ZRT_STMT_KEYWORDS(flags, args, kw, kwv);
  return statement(iocb, zrt::unit::internal, flags, items, args, kw, kwv, true);
}

}  // extern "C"

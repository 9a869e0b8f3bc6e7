/* C callers of the C-descriptor routines.  Arrays are declared the C way: a Fortran
   A(10,3) is a C a[3][10]. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "arrays/cfi_callers.h"
#include "zorbelrt/cfi.h"

/* Exercises the C-descriptor routines from C: establishing, addressing, sectioning, part
   selection, pointer assignment, contiguity, allocation and deallocation. The compile-time checks
   pin the descriptor's layout first, so a moved field stops the build. Each case then builds its
   own descriptors on the stack, calls the routines and compares result codes, fields and
   addresses. A case returns 0 when it passes and otherwise a nonzero number made from the source
   line of the failing check. Several cases share one static array, which they address but do not
   write, so they do not depend on running order. The table at the end pairs the cases with their
   names and is the way in. */
_Static_assert(offsetof(for_cfi_desc, base_addr) == 0, "base_addr");
_Static_assert(offsetof(for_cfi_desc, elem_len) == 8, "elem_len");
_Static_assert(offsetof(for_cfi_desc, version) == 16, "version");
_Static_assert(offsetof(for_cfi_desc, attribute) == 24, "attribute");
_Static_assert(offsetof(for_cfi_desc, rank) == 32, "rank");
_Static_assert(offsetof(for_cfi_desc, type) == 40, "type");
_Static_assert(offsetof(for_cfi_desc, flags) == 48, "flags");
_Static_assert(offsetof(for_cfi_desc, reserved) == 56, "reserved");
/* The bounds triplets start here, 24 bytes apart, so the second dimension's entry begins at 72 +
   24 = 96. A change in the size of any earlier field would shift them all. */
_Static_assert(offsetof(for_cfi_desc, dim) == 72, "dim");
_Static_assert(sizeof(for_cfi_dim) == 24, "dimension");

/* Leaves the enclosing function at the first failure, so it fits only functions that return int
   and where 0 means passed. The do/while wrapper makes it one statement, which lets it stand as
   the body of an unbraced loop. */
#define CHECK(c)               \
  do {                         \
    if (!(c)) return __LINE__; \
  } while (0)

/* Storage for the highest rank, so one type serves every case, can be copied by plain assignment
   and has room for dimension entries beyond the rank in use. */
typedef FOR_CFI_DESC_N(FOR_CFI_MAX_RANK) desc_t;
/* Takes the address of its argument, so it needs an object and not a pointer; a function that
   receives a pointer passes *d. */
#define D(x) ((for_cfi_desc*)&(x))

/* The first Fortran subscript runs fastest: zero-based element (i, j) is g_a[j][i], at byte 4*i +
   40*j. Address checks in the cases below rest on this. */
static float g_a[3][10]; /* REAL(4) A(10,3) */

/* Describes g_a with the given attribute. Extents go in Fortran order, 10 before 3, and the
   element length is passed as 0 because the type fixes it at 4. The caller must check the returned
   code before using the descriptor. */
static int establish_a(desc_t* d, int64_t attribute) {
  const int64_t extents[2] = {10, 3};
  return for_CFI_establish(D(*d), g_a, attribute, FOR_CFI_type_float, 0, 2, extents,
                           FOR_CFI_VERSION);
}

static int scalar(void) {
  int32_t x = 5;
  desc_t d;
  /* Fills the descriptor with a nonzero pattern so that the zeros checked below in rank, flags and
     reserved must have been written by the establish call. */
  memset(&d, 0x7F, sizeof d);
  /* The length 99 must be ignored, as the integer type fixes it at 4. With rank 0 there are no
     extents to read, so NULL is passed. */
  CHECK(for_CFI_establish(D(d), &x, FOR_CFI_attribute_other, FOR_CFI_type_int32_t, 99, 0, NULL,
                          FOR_CFI_VERSION) == FOR_CFI_SUCCESS);
  CHECK(d.elem_len == 4 && d.rank == 0 && d.flags == 0 && d.reserved[0] == 0 &&
        d.reserved[1] == 0 && d.version == FOR_CFI_VERSION);
  CHECK(for_CFI_address(D(d), NULL) == &x);
  CHECK(for_CFI_is_contiguous(D(d)) == 1);
  return 0;
}

static int establish_array(void) {
  desc_t d;
  CHECK(establish_a(&d, FOR_CFI_attribute_other) == FOR_CFI_SUCCESS);
  CHECK(d.dim[0].extent == 10 && d.dim[0].sm == 4 && d.dim[0].lower_bound == 0);
  /* The second stride is the size of one full column: 10 elements of 4 bytes make 40. */
  CHECK(d.dim[1].extent == 3 && d.dim[1].sm == 40 && d.dim[1].lower_bound == 0);
  for (int64_t j = 0; j < 3; ++j)
    for (int64_t i = 0; i < 10; ++i) {
      const int64_t s[2] = {i, j};
      CHECK(for_CFI_address(D(d), s) == &g_a[j][i]);
    }
  /* Subscript {10, 0} lies 40 bytes in, which is still inside g_a (it is g_a[1][0]). NULL is
     expected all the same, because subscripts are tested against their own dimension and not
     against the storage as a whole. */
  const int64_t out[2][2] = {{10, 0}, {0, -1}};
  CHECK(for_CFI_address(D(d), out[0]) == NULL);
  CHECK(for_CFI_address(D(d), out[1]) == NULL);
  CHECK(for_CFI_is_contiguous(D(d)) == 1);
  return 0;
}

static int establish_without_storage(void) {
  desc_t d;
  memset(&d, 0, sizeof d);
  /* 77 is a marker. With no base address and no extents the establish call has nothing to put in
     the dimension entries, and the check below sees that extents and strides still hold it. */
  for (int k = 0; k < 3; ++k) d.dim[k].extent = d.dim[k].sm = d.dim[k].lower_bound = 77;
  CHECK(for_CFI_establish(D(d), NULL, FOR_CFI_attribute_allocatable, FOR_CFI_type_double, 0, 3,
                          NULL, FOR_CFI_VERSION) == FOR_CFI_SUCCESS);
  CHECK(d.base_addr == NULL && d.elem_len == 8 && d.rank == 3);
  for (int k = 0; k < 3; ++k) CHECK(d.dim[k].extent == 77 && d.dim[k].sm == 77);
  CHECK(for_CFI_is_contiguous(D(d)) == 0);
  return 0;
}

static int establish_refusals(void) {
  static char c[4];
  /* An extent of -1 marks an open last dimension when a descriptor carries it, as assumed_size
     shows, but the establish call refuses it just as it refuses -2. */
  const int64_t ok_ext[1] = {4}, neg_ext[1] = {-2}, open_ext[1] = {-1};
  /* One row is one call and its expected code. The third row has both a bad attribute and a bad
     version and expects the attribute code, so it also fixes which of the two is tested first. */
  struct {
    void* base;
    int64_t attribute, type;
    uint64_t len;
    int64_t rank;
    const int64_t* extents;
    uint32_t version;
    int code;
  } rows[] = {
      {c, 2, FOR_CFI_type_char, 1, 1, ok_ext, FOR_CFI_VERSION, FOR_CFI_ERROR_BASE_ADDR_NOT_NULL},
      {c, 3, FOR_CFI_type_char, 1, 1, ok_ext, 0x6E2B0002u, FOR_CFI_INVALID_DESCRIPTOR},
      {c, 0, FOR_CFI_type_char, 1, 1, ok_ext, 0x6E2B0002u, FOR_CFI_INVALID_ATTRIBUTE},
      {c, 4, FOR_CFI_type_char, 1, 1, ok_ext, FOR_CFI_VERSION, FOR_CFI_INVALID_ATTRIBUTE},
      {c, 3, 0, 1, 1, ok_ext, FOR_CFI_VERSION, FOR_CFI_INVALID_TYPE},
      {c, 3, -1, 1, 1, ok_ext, FOR_CFI_VERSION, FOR_CFI_INVALID_TYPE},
      {c, 3, 14, 1, 1, ok_ext, FOR_CFI_VERSION, FOR_CFI_INVALID_TYPE},
      {c, 3, FOR_CFI_type_char, 1, 32, ok_ext, FOR_CFI_VERSION, FOR_CFI_INVALID_RANK},
      {c, 3, FOR_CFI_type_char, 1, -1, ok_ext, FOR_CFI_VERSION, FOR_CFI_INVALID_RANK},
      {c, 3, FOR_CFI_type_char, 0, 1, ok_ext, FOR_CFI_VERSION, FOR_CFI_INVALID_ELEM_LEN},
      {c, 3, FOR_CFI_type_struct, 0, 1, ok_ext, FOR_CFI_VERSION, FOR_CFI_INVALID_ELEM_LEN},
      {c, 3, FOR_CFI_type_char, 1, 1, neg_ext, FOR_CFI_VERSION, FOR_CFI_INVALID_EXTENT},
      {c, 3, FOR_CFI_type_char, 1, 1, open_ext, FOR_CFI_VERSION, FOR_CFI_INVALID_EXTENT},
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    desc_t d;
    memset(&d, 0x5A, sizeof d);
    desc_t before = d;
    CHECK(for_CFI_establish(D(d), rows[i].base, rows[i].attribute, rows[i].type, rows[i].len,
                            rows[i].rank, rows[i].extents, rows[i].version) == rows[i].code);
    /* A refusal must leave the descriptor untouched, byte for byte; a field stored before a later
       argument is refused would show up here. */
    CHECK(memcmp(&d, &before, sizeof d) == 0);
  }
  /* Character and other types take the caller's length; fixed types ignore it. */
  desc_t d;
  CHECK(for_CFI_establish(D(d), c, 3, FOR_CFI_type_char, 4, 0, NULL, FOR_CFI_VERSION) == 0);
  CHECK(d.elem_len == 4);
  CHECK(for_CFI_establish(D(d), c, 3, FOR_CFI_type_other, 3, 0, NULL, FOR_CFI_VERSION) == 0);
  CHECK(d.elem_len == 3);
  CHECK(for_CFI_establish(D(d), c, 3, FOR_CFI_type_float128_Complex, 3, 0, NULL, FOR_CFI_VERSION) ==
        0);
  /* Two 16-byte halves make 32, and the 3 passed as the length is ignored. */
  CHECK(d.elem_len == 32);
  return 0;
}

/* Fixes the order in which a source descriptor's faults are reported. Where a copy carries two
   faults, the code of the earlier test must come back: version before rank, rank before type, type
   before attribute. The copy is taken afresh from the good descriptor between steps so that faults
   do not pile up. */
static int descriptor_check_order(void) {
  desc_t d;
  CHECK(establish_a(&d, FOR_CFI_attribute_other) == 0);
  desc_t bad = d;
  bad.version = 1;
  bad.rank = 40;
  CHECK(for_CFI_address(D(bad), NULL) == NULL);
  desc_t p;
  CHECK(for_CFI_establish(D(p), NULL, FOR_CFI_attribute_pointer, FOR_CFI_type_float, 0, 2, NULL,
                          FOR_CFI_VERSION) == 0);
  CHECK(for_CFI_setpointer(D(p), D(bad), NULL) == FOR_CFI_INVALID_DESCRIPTOR);
  bad = d;
  bad.rank = 32;
  bad.type = 0;
  CHECK(for_CFI_setpointer(D(p), D(bad), NULL) == FOR_CFI_INVALID_RANK);
  bad = d;
  bad.type = 0;
  bad.attribute = 0;
  CHECK(for_CFI_setpointer(D(p), D(bad), NULL) == FOR_CFI_INVALID_TYPE);
  bad = d;
  bad.attribute = 0;
  CHECK(for_CFI_setpointer(D(p), D(bad), NULL) == FOR_CFI_INVALID_ATTRIBUTE);
  bad = d;
  bad.elem_len = 0;
  CHECK(for_CFI_setpointer(D(p), D(bad), NULL) == FOR_CFI_INVALID_ELEM_LEN);
  return 0;
}

static int assumed_size(void) {
  desc_t d;
  CHECK(establish_a(&d, FOR_CFI_attribute_other) == 0);
  /* The open extent is set by hand, since the establish call does not accept it. */
  d.dim[1].extent = -1;
  CHECK(for_CFI_is_contiguous(D(d)) == 1);
  const int64_t far[2] = {3, 1000};
  /* 3*4 + 1000*40 = 40012 bytes from the base, far past the 120 bytes of g_a. With an open last
     dimension there is no upper limit to test, so the address is computed; it is only compared
     here, never read through. */
  CHECK(for_CFI_address(D(d), far) == (char*)&g_a[0][3] + 1000 * 40);
  /* The dimensions before the open one keep their limits: 10 is one past the last subscript, 9. */
  const int64_t bad[2] = {10, 0};
  CHECK(for_CFI_address(D(d), bad) == NULL);
  /* Only the last dimension of a nonpointer nonallocatable object may be open. */
  desc_t p = d;
  p.attribute = FOR_CFI_attribute_pointer;
  CHECK(for_CFI_address(D(p), far) == NULL);
  desc_t q;
  CHECK(for_CFI_establish(D(q), NULL, FOR_CFI_attribute_pointer, FOR_CFI_type_float, 0, 2, NULL,
                          FOR_CFI_VERSION) == 0);
  CHECK(for_CFI_setpointer(D(q), D(p), NULL) == FOR_CFI_INVALID_EXTENT);
  desc_t first = d;
  first.dim[0].extent = -1;
  first.dim[1].extent = 3;
  CHECK(for_CFI_is_contiguous(D(first)) == 0);
  /* A section of it needs its upper bounds. */
  desc_t r;
  CHECK(for_CFI_establish(D(r), NULL, FOR_CFI_attribute_other, FOR_CFI_type_float, 0, 2, NULL,
                          FOR_CFI_VERSION) == 0);
  /* Without an upper bound the section would need the source's extent, which is unknown here. */
  CHECK(for_CFI_section(D(r), D(d), NULL, NULL, NULL) == FOR_CFI_INVALID_EXTENT);
  const int64_t lo[2] = {0, 0}, up[2] = {9, 4};
  CHECK(for_CFI_section(D(r), D(d), lo, up, NULL) == 0);
  /* 4 - 0 + 1 = 5 columns, more than the three in g_a: the caller's upper bound is taken as given
     when the source's last extent is open. */
  CHECK(r.dim[1].extent == 5);
  return 0;
}

/* Layouts are refused only when two elements would share storage. */
static int strides_and_overlap(void) {
  desc_t d;
  CHECK(establish_a(&d, FOR_CFI_attribute_other) == 0);
  /* Extents and byte strides of the two dimensions, the element length, and whether the layout is
     expected to be accepted. For the last row, element 9 of the first column sits at byte 36,
     exactly where a second column with stride 36 begins. */
  struct {
    int64_t e0, s0, e1, s1;
    uint64_t len;
    int valid;
  } rows[] = {
      {10, 4, 3, 40, 4, 1},   /* plain */
      {3, 40, 10, 4, 4, 1},   /* transposed view */
      {4, 12, 3, 40, 4, 1},   /* A(1:10:3, 1:3) */
      {10, -4, 3, -40, 4, 1}, /* both reversed */
      {3, 8, 2, 12, 4, 1},    /* interleaved without sharing: 0 8 16 / 12 20 28 */
      {3, 4, 2, 8, 4, 0},     /* interleaved and sharing: 0 4 8 / 8 12 16 */
      {10, 2, 3, 40, 4, 0},   /* neighbours overlap */
      {2, 0, 3, 40, 4, 0},    /* the same element twice */
      {1, 0, 3, 40, 4, 1},    /* one element: its stride does not matter */
      {0, 0, 3, 0, 4, 1},     /* no elements at all */
      {10, 4, 3, 36, 4, 0},   /* rows that overlap by one element */
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    desc_t v = d;
    v.elem_len = rows[i].len;
    v.dim[0].extent = rows[i].e0;
    v.dim[0].sm = rows[i].s0;
    v.dim[1].extent = rows[i].e1;
    v.dim[1].sm = rows[i].s1;
    const int64_t origin[2] = {0, 0};
    /* A dimension of extent 0 has no valid subscript, so NULL for the origin says nothing about
       the layout there and the row counts as accepted. */
    const int valid = for_CFI_address(D(v), origin) != NULL || rows[i].e0 == 0;
    /* Packs the row into the result: row 9 gives the line times 100 plus 9. This keeps rows apart
       as long as there are fewer than 100. */
    if (valid != rows[i].valid) return __LINE__ * 100 + (int)i;
  }
  return 0;
}

/* An n x n REAL(8) layout gets the same answer at every size, small enough for an exact
   search or not. */
static int overlap_at_every_size(void) {
  /* Four elements stand behind layouts of up to 2000 x 2000. That is enough because addresses are
     computed and compared with NULL, but nothing is read or written through them. */
  static double storage[4];
  const int64_t sizes[] = {4, 60, 100, 300, 2000};
  struct {
    int64_t s0, s1; /* memory strides in elements */
    /* With strides 1 and 2, elements (2, 0) and (0, 1) both land on element 2. With 1 and -1, (1,
       1) falls back on (0, 0). In the last row the columns are 2147483647 elements apart, far more
       than any n used here. */
    int valid;
  } rows[] = {
      {1, 2, 0},  /* rows overlap */
      {2, 1, 0},  /* the same, transposed */
      {1, -2, 0}, /* the same, second dimension reversed */
      {1, 0, 0},  /* every row the same storage */
      {1, -1, 0}, /* each row one element below the one before */
      {1, 0x7FFFFFFF, 1},
  };
  for (size_t k = 0; k < sizeof sizes / sizeof sizes[0]; ++k) {
    const int64_t n = sizes[k];
    /* The two extra rounds are the plain and transposed layouts, whose strides depend on n and so
       cannot stand in the constant table. */
    for (size_t i = 0; i < sizeof rows / sizeof rows[0] + 2; ++i) {
      int64_t s0, s1;
      int valid;
      if (i < sizeof rows / sizeof rows[0]) {
        s0 = rows[i].s0;
        s1 = rows[i].s1;
        valid = rows[i].valid;
      } else if (i == sizeof rows / sizeof rows[0]) { /* plain */
        s0 = 1;
        s1 = n;
        valid = 1;
      } else { /* transposed */
        s0 = n;
        s1 = 1;
        valid = 1;
      }
      desc_t v, r;
      const int64_t ext[2] = {n, n};
      CHECK(for_CFI_establish(D(v), storage, FOR_CFI_attribute_other, FOR_CFI_type_double, 0, 2,
                              ext, FOR_CFI_VERSION) == 0);
      /* Copied before the strides are changed, so the result descriptor starts with a good layout
         and a refusal can only come from the source. */
      r = v;
      v.dim[0].sm = s0 * 8;
      v.dim[1].sm = s1 * 8;
      const int64_t last[2] = {n - 1, n - 1};
      const int code = valid ? FOR_CFI_SUCCESS : FOR_CFI_INVALID_DESCRIPTOR;
      if ((for_CFI_address(D(v), last) != NULL) != valid) return __LINE__ * 100 + (int)i;
      if (for_CFI_section(D(r), D(v), NULL, NULL, NULL) != code) return __LINE__ * 100 + (int)i;
      /* The result is not a pointer, so even a good source ends in a refusal. A bad source must
         give its own code instead, which shows that the source is tested before the result's
         attribute. */
      if (for_CFI_setpointer(D(r), D(v), NULL) != (valid ? FOR_CFI_INVALID_ATTRIBUTE : code))
        return __LINE__ * 100 + (int)i;
      if (for_CFI_is_contiguous(D(v)) != (valid && s0 == 1 && s1 == n))
        return __LINE__ * 100 + (int)i;
    }
  }
  return 0;
}

static int sections(void) {
  desc_t a, r;
  CHECK(establish_a(&a, FOR_CFI_attribute_other) == 0);
  CHECK(for_CFI_establish(D(r), NULL, FOR_CFI_attribute_other, FOR_CFI_type_float, 0, 2, NULL,
                          FOR_CFI_VERSION) == 0);
  /* A(1:10:3, 1:3) */
  {
    const int64_t lo[2] = {0, 0}, up[2] = {9, 2}, st[2] = {3, 1};
    CHECK(for_CFI_section(D(r), D(a), lo, up, st) == 0);
    /* Subscripts 0, 3, 6 and 9 are taken: (9 - 0) / 3 + 1 = 4 elements, 3 * 4 = 12 bytes apart. */
    CHECK(r.dim[0].extent == 4 && r.dim[0].sm == 12 && r.dim[0].lower_bound == 0);
    CHECK(r.dim[1].extent == 3 && r.dim[1].sm == 40);
    const int64_t s[2] = {3, 2};
    CHECK(for_CFI_address(D(r), s) == &g_a[2][9]);
    CHECK(for_CFI_is_contiguous(D(r)) == 0);
    desc_t p;
    CHECK(for_CFI_establish(D(p), NULL, FOR_CFI_attribute_pointer, FOR_CFI_type_float, 0, 2, NULL,
                            FOR_CFI_VERSION) == 0);
    /* A pointer may describe storage with gaps, so the strided section is accepted as a target. */
    CHECK(for_CFI_setpointer(D(p), D(r), NULL) == 0);
  }
  /* A(10:1:-1, 2:3) */
  {
    const int64_t lo[2] = {9, 1}, up[2] = {0, 2}, st[2] = {-1, 1};
    CHECK(for_CFI_section(D(r), D(a), lo, up, st) == 0);
    /* Running from 9 down to 0 gives ten elements at stride -4. The result's lower bound is the
       section's lower bound, 9, so its valid subscripts are 9 to 18 and not 0 to 9. */
    CHECK(r.dim[0].extent == 10 && r.dim[0].sm == -4 && r.dim[0].lower_bound == 9);
    CHECK(r.dim[1].extent == 2 && r.dim[1].sm == 40 && r.dim[1].lower_bound == 1);
    CHECK(r.base_addr == &g_a[1][9]);
    /* From the base g_a[1][9], (18 - 9) * -4 + (2 - 1) * 40 = 4 bytes, one element further on,
       which is g_a[2][0]. */
    const int64_t s[2] = {18, 2};
    CHECK(for_CFI_address(D(r), s) == &g_a[2][0]);
  }
  /* Defaults: the whole array. */
  CHECK(for_CFI_section(D(r), D(a), NULL, NULL, NULL) == 0);
  CHECK(r.base_addr == g_a && r.dim[0].extent == 10 && r.dim[1].sm == 40);
  CHECK(for_CFI_is_contiguous(D(r)) == 1);
  /* An empty section. */
  {
    const int64_t lo[2] = {5, 0}, up[2] = {4, 2};
    CHECK(for_CFI_section(D(r), D(a), lo, up, NULL) == 0);
    CHECK(r.dim[0].extent == 0);
  }
  /* A stride of 0 drops a dimension: A(:, 2). */
  desc_t r1;
  CHECK(for_CFI_establish(D(r1), NULL, FOR_CFI_attribute_other, FOR_CFI_type_float, 0, 1, NULL,
                          FOR_CFI_VERSION) == 0);
  {
    /* The dropped dimension must name a single subscript, so its bounds are both 1. Bounds 1 and 2
       with stride 0 are refused below, and without the strides both dimensions stay and no longer
       fit a result of rank 1. */
    const int64_t lo[2] = {0, 1}, up[2] = {9, 1}, st[2] = {1, 0};
    CHECK(for_CFI_section(D(r1), D(a), lo, up, st) == 0);
    CHECK(r1.dim[0].extent == 10 && r1.dim[0].sm == 4);
    const int64_t s[1] = {5};
    CHECK(for_CFI_address(D(r1), s) == &g_a[1][5]);
    const int64_t up2[2] = {9, 2};
    CHECK(for_CFI_section(D(r1), D(a), lo, up2, st) == FOR_CFI_INVALID_EXTENT);
    CHECK(for_CFI_section(D(r1), D(a), lo, up, NULL) == FOR_CFI_INVALID_RANK);
  }
  /* Refusals, each leaving the result as it was. */
  desc_t before = r;
  desc_t none = a;
  none.base_addr = NULL;
  CHECK(for_CFI_section(D(r), D(none), NULL, NULL, NULL) == FOR_CFI_ERROR_BASE_ADDR_NULL);
  desc_t other = a;
  /* Both types are 4 bytes long, so the refusal must come from comparing the types themselves and
     not the lengths. */
  other.type = FOR_CFI_type_int32_t;
  CHECK(for_CFI_section(D(r), D(other), NULL, NULL, NULL) == FOR_CFI_INVALID_TYPE);
  desc_t alloc = r;
  alloc.attribute = FOR_CFI_attribute_allocatable;
  alloc.base_addr = NULL;
  CHECK(for_CFI_section(D(alloc), D(a), NULL, NULL, NULL) == FOR_CFI_INVALID_ATTRIBUTE);
  CHECK(memcmp(&r, &before, sizeof r) == 0);
  return 0;
}

/* x takes bytes 0 to 7, y 8 to 11 and c 12 to 14; padding rounds the size up to 16. The bounds
   tests below count that padding as part of the element. */
struct part {
  double x;
  float y;
  char c[3];
};

static int select_part(void) {
  static struct part s[5];
  desc_t src, r;
  const int64_t ext[1] = {5};
  CHECK(for_CFI_establish(D(src), s, FOR_CFI_attribute_other, FOR_CFI_type_struct,
                          sizeof(struct part), 1, ext, FOR_CFI_VERSION) == 0);
  CHECK(for_CFI_establish(D(r), NULL, FOR_CFI_attribute_pointer, FOR_CFI_type_float, 0, 1, NULL,
                          FOR_CFI_VERSION) == 0);
  CHECK(for_CFI_select_part(D(r), D(src), offsetof(struct part, y), 0) == 0);
  /* The part keeps the source's stride of 16 while its own length is 4, so stepping through the
     result lands on y in successive structs. */
  CHECK(r.base_addr == &s[0].y && r.elem_len == 4 && r.dim[0].sm == sizeof(struct part));
  const int64_t two[1] = {2};
  CHECK(for_CFI_address(D(r), two) == &s[2].y);
  desc_t rc;
  CHECK(for_CFI_establish(D(rc), NULL, FOR_CFI_attribute_other, FOR_CFI_type_char, 1, 1, NULL,
                          FOR_CFI_VERSION) == 0);
  const uint64_t whole = sizeof(struct part);
  /* A part that ends exactly at the element's end; one byte more is outside. */
  CHECK(for_CFI_select_part(D(rc), D(src), 8, whole - 8) == 0);
  CHECK(rc.elem_len == whole - 8);
  /* 8 + 9 = 17 is one byte past the 16-byte element, while 8 + 8 just fits. */
  CHECK(for_CFI_select_part(D(rc), D(src), 8, whole - 7) == FOR_CFI_ERROR_OUT_OF_BOUNDS);
  CHECK(for_CFI_select_part(D(rc), D(src), whole, 1) == FOR_CFI_ERROR_OUT_OF_BOUNDS);
  /* A length that would wrap the end of the element round. */
  CHECK(for_CFI_select_part(D(rc), D(src), 1, UINT64_MAX) == FOR_CFI_ERROR_OUT_OF_BOUNDS);
  desc_t r2;
  CHECK(for_CFI_establish(D(r2), NULL, FOR_CFI_attribute_other, FOR_CFI_type_float, 0, 2, NULL,
                          FOR_CFI_VERSION) == 0);
  CHECK(for_CFI_select_part(D(r2), D(src), 8, 0) == FOR_CFI_INVALID_RANK);
  desc_t none = src;
  none.base_addr = NULL;
  CHECK(for_CFI_select_part(D(r), D(none), 8, 0) == FOR_CFI_ERROR_BASE_ADDR_NULL);
  return 0;
}

static int set_pointer(void) {
  desc_t a, p;
  CHECK(establish_a(&a, FOR_CFI_attribute_other) == 0);
  CHECK(for_CFI_establish(D(p), NULL, FOR_CFI_attribute_pointer, FOR_CFI_type_float, 0, 2, NULL,
                          FOR_CFI_VERSION) == 0);
  CHECK(for_CFI_setpointer(D(p), D(a), NULL) == 0);
  /* Without new lower bounds the pointer takes over the source's. */
  CHECK(p.base_addr == g_a && p.dim[0].lower_bound == 0 && p.dim[1].sm == 40);
  const int64_t lb[2] = {1, 1};
  CHECK(for_CFI_setpointer(D(p), D(a), lb) == 0);
  CHECK(p.dim[0].lower_bound == 1 && p.dim[1].lower_bound == 1 && p.dim[0].extent == 10);
  /* The bounds now start at 1, so {10, 3} is the last element: 9*4 + 2*40 = 116 bytes from the
     base. */
  const int64_t s[2] = {10, 3};
  CHECK(for_CFI_address(D(p), s) == &g_a[2][9]);
  /* Disassociation, by a null source and by a source without storage. */
  CHECK(for_CFI_setpointer(D(p), NULL, NULL) == 0);
  CHECK(p.base_addr == NULL);
  /* Associates the pointer again, so that the NULL expected after the next call is that call's own
     work. */
  CHECK(for_CFI_setpointer(D(p), D(a), NULL) == 0);
  desc_t none = a;
  none.base_addr = NULL;
  CHECK(for_CFI_setpointer(D(p), D(none), NULL) == 0);
  CHECK(p.base_addr == NULL);
  /* Refusals. */
  desc_t notptr = a;
  CHECK(for_CFI_setpointer(D(notptr), D(a), NULL) == FOR_CFI_INVALID_ATTRIBUTE);
  desc_t len = a;
  len.type = FOR_CFI_type_char;
  len.elem_len = 8;
  /* The strides are widened to suit 8-byte elements; with the old ones, neighbours would overlap
     and the layout itself would be at fault. The type differs from the pointer's as well, so the
     expected code shows that lengths are compared before types. */
  len.dim[0].sm = 8;
  len.dim[1].sm = 80;
  CHECK(for_CFI_setpointer(D(p), D(len), NULL) == FOR_CFI_INVALID_ELEM_LEN);
  desc_t rank1 = a;
  rank1.rank = 1;
  CHECK(for_CFI_setpointer(D(p), D(rank1), NULL) == FOR_CFI_INVALID_RANK);
  desc_t ty = a;
  ty.type = FOR_CFI_type_int32_t;
  CHECK(for_CFI_setpointer(D(p), D(ty), NULL) == FOR_CFI_INVALID_TYPE);
  return 0;
}

static int contiguity(void) {
  desc_t a;
  CHECK(establish_a(&a, FOR_CFI_attribute_other) == 0);
  CHECK(for_CFI_is_contiguous(D(a)) == 1);
  desc_t gap = a;
  /* A column fills 40 bytes, so a stride of 44 leaves a 4-byte gap after it. */
  gap.dim[1].sm = 44;
  CHECK(for_CFI_is_contiguous(D(gap)) == 0);
  desc_t alloc = gap;
  alloc.attribute = FOR_CFI_attribute_allocatable;
  /* Same strides as the gapped copy above, yet the answer is 1: an allocatable object with storage
     is reported contiguous whatever its strides say. */
  CHECK(for_CFI_is_contiguous(D(alloc)) == 1);
  desc_t rev = a;
  rev.dim[0].sm = -4;
  CHECK(for_CFI_is_contiguous(D(rev)) == 0);
  desc_t none = a;
  none.base_addr = NULL;
  CHECK(for_CFI_is_contiguous(D(none)) == 0);
  return 0;
}

static int allocate_and_free(void) {
  desc_t d;
  CHECK(for_CFI_establish(D(d), NULL, FOR_CFI_attribute_pointer, FOR_CFI_type_float, 0, 2, NULL,
                          FOR_CFI_VERSION) == 0);
  const int64_t lo[2] = {1, 1}, up[2] = {10, 3};
  /* The length 99 must have no effect, since the float type fixes it at 4. */
  CHECK(for_CFI_allocate(D(d), lo, up, 99) == 0);
  CHECK(d.base_addr != NULL && d.elem_len == 4 && (d.flags & 0x5) == 0x5);
  CHECK(d.dim[0].extent == 10 && d.dim[0].sm == 4 && d.dim[0].lower_bound == 1);
  CHECK(d.dim[1].extent == 3 && d.dim[1].sm == 40 && d.dim[1].lower_bound == 1);
  CHECK(for_CFI_is_contiguous(D(d)) == 1);
  for (int64_t j = 1; j <= 3; ++j)
    for (int64_t i = 1; i <= 10; ++i) {
      const int64_t s[2] = {i, j};
      float* e = (float*)for_CFI_address(D(d), s);
      /* The position in column order with bounds from 1: {10, 3} gives 2*10 + 9 = 29, the last of
         30 elements. Writing through the pointer afterwards stays inside the allocation. */
      CHECK(e == (float*)d.base_addr + (j - 1) * 10 + (i - 1));
      *e = (float)(i * j);
    }
  /* Allocation is refused while the descriptor still has storage, so the first block is not lost
     and can be freed next. */
  CHECK(for_CFI_allocate(D(d), lo, up, 0) == FOR_CFI_ERROR_BASE_ADDR_NOT_NULL);
  CHECK(for_CFI_deallocate(D(d)) == 0);
  CHECK(d.base_addr == NULL && d.flags == 0);
  CHECK(for_CFI_deallocate(D(d)) == FOR_CFI_ERROR_BASE_ADDR_NULL);
  return 0;
}

static int allocate_lengths_and_bounds(void) {
  desc_t c;
  CHECK(for_CFI_establish(D(c), NULL, FOR_CFI_attribute_allocatable, FOR_CFI_type_char, 1, 1, NULL,
                          FOR_CFI_VERSION) == 0);
  const int64_t lo[1] = {0}, up[1] = {4};
  CHECK(for_CFI_allocate(D(c), lo, up, 7) == 0);
  /* Here the length given at allocation replaces the established 1: five elements of 7 bytes, 35
     in all, which the fill below covers exactly. */
  CHECK(c.elem_len == 7 && c.dim[0].sm == 7 && c.dim[0].extent == 5);
  memset(c.base_addr, 'x', 35);
  CHECK(for_CFI_deallocate(D(c)) == 0);
  desc_t s;
  CHECK(for_CFI_establish(D(s), NULL, FOR_CFI_attribute_allocatable, FOR_CFI_type_struct, 24, 1,
                          NULL, FOR_CFI_VERSION) == 0);
  CHECK(for_CFI_allocate(D(s), lo, up, 3) == 0);
  /* A struct type keeps its established length of 24, unlike the character type above, and the 3
     is ignored. */
  CHECK(s.elem_len == 24 && s.dim[0].sm == 24);
  CHECK(for_CFI_deallocate(D(s)) == 0);
  /* Rank 0: one element. */
  desc_t z;
  CHECK(for_CFI_establish(D(z), NULL, FOR_CFI_attribute_pointer, FOR_CFI_type_double, 0, 0, NULL,
                          FOR_CFI_VERSION) == 0);
  CHECK(for_CFI_allocate(D(z), NULL, NULL, 0) == 0);
  CHECK(z.base_addr != NULL);
  *(double*)z.base_addr = 1.5;
  CHECK(for_CFI_address(D(z), NULL) == z.base_addr);
  CHECK(for_CFI_deallocate(D(z)) == 0);
  /* Upper bound one below the lower: extent 0; two below: refused. */
  const int64_t lo5[1] = {5}, up4[1] = {4}, up3[1] = {3};
  CHECK(for_CFI_allocate(D(c), lo5, up4, 1) == 0);
  /* An empty array still gets a base address, so it counts as allocated and must be deallocated. */
  CHECK(c.dim[0].extent == 0 && c.base_addr != NULL);
  CHECK(for_CFI_deallocate(D(c)) == 0);
  CHECK(for_CFI_allocate(D(c), lo5, up3, 1) == FOR_CFI_ERROR_MEM_ALLOCATION);
  CHECK(c.base_addr == NULL);
  return 0;
}

static int allocate_refusals(void) {
  desc_t d;
  CHECK(for_CFI_establish(D(d), NULL, FOR_CFI_attribute_allocatable, FOR_CFI_type_double, 0, 2,
                          NULL, FOR_CFI_VERSION) == 0);
  /* Size products that do not fit 64 bits. */
  const int64_t lo[2] = {0, 0}, big[2] = {INT64_MAX / 8, 1}, wide[2] = {1 << 20, INT64_MAX / 4};
  /* The extents are 2^60 and 2, so with 8-byte elements the size is 2^64, which would wrap to 0 if
     it were multiplied unchecked. */
  CHECK(for_CFI_allocate(D(d), lo, big, 0) == FOR_CFI_ERROR_MEM_ALLOCATION);
  CHECK(for_CFI_allocate(D(d), lo, wide, 0) == FOR_CFI_ERROR_MEM_ALLOCATION);
  /* The extent alone is 2^64 here and would wrap to 0, so the bounds need an overflow test before
     any size is computed. */
  const int64_t whole[2] = {INT64_MIN, 0}, upmax[2] = {INT64_MAX, 0};
  CHECK(for_CFI_allocate(D(d), whole, upmax, 0) == FOR_CFI_ERROR_MEM_ALLOCATION);
  CHECK(d.base_addr == NULL && d.flags == 0);
  desc_t other;
  CHECK(for_CFI_establish(D(other), NULL, FOR_CFI_attribute_other, FOR_CFI_type_double, 0, 1, NULL,
                          FOR_CFI_VERSION) == 0);
  const int64_t one[1] = {1};
  CHECK(for_CFI_allocate(D(other), one, one, 0) == FOR_CFI_INVALID_ATTRIBUTE);
  double x[2];
  const int64_t ext[1] = {2};
  CHECK(for_CFI_establish(D(other), x, FOR_CFI_attribute_other, FOR_CFI_type_double, 0, 1, ext,
                          FOR_CFI_VERSION) == 0);
  /* The storage is a local array that did not come from the allocate routine, so it must be
     refused and its base address kept. */
  CHECK(for_CFI_deallocate(D(other)) == FOR_CFI_INVALID_ATTRIBUTE);
  CHECK(other.base_addr == x);
  return 0;
}

/* The case functions are static and named nowhere else, so a new case needs a row here to be
   reachable. */
const cfi_case cfi_cases[] = {
    {"scalar", scalar},
    {"establish_array", establish_array},
    {"establish_without_storage", establish_without_storage},
    {"establish_refusals", establish_refusals},
    {"descriptor_check_order", descriptor_check_order},
    {"assumed_size", assumed_size},
    {"strides_and_overlap", strides_and_overlap},
    {"overlap_at_every_size", overlap_at_every_size},
    {"sections", sections},
    {"select_part", select_part},
    {"set_pointer", set_pointer},
    {"contiguity", contiguity},
    {"allocate_and_free", allocate_and_free},
    {"allocate_lengths_and_bounds", allocate_lengths_and_bounds},
    {"allocate_refusals", allocate_refusals},
};
/* Derived from the table, so adding a row needs no change here. */
const int cfi_case_count = (int)(sizeof cfi_cases / sizeof cfi_cases[0]);

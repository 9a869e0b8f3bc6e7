/* What compiled code lays out for an object of derived type whose components need run-time
   work: the ten-word extension block after a descriptor's triples, the component lists and
   the type-parameter list it points to, and the derived-type entry points.

   Every entry receives an object as a descriptor pair (descriptor, data argument), read by
   the descriptor's flags: DV_EFFECTIVE_SECOND makes the data argument the effective
   descriptor; otherwise DV_BASE_BY_ADDRESS without DV_FIXED_STORAGE makes it the address of
   the pointer slot; otherwise it is the object's address.  A source pair comes first. */
#ifndef ZORBELRT_DERIVED_TYPE_H
#define ZORBELRT_DERIVED_TYPE_H

#include <stdint.h>
#include "zorbelrt/config.h"
#include "zorbelrt/dope_vector.h"

ZRT_BEGIN_C

/* The block that follows the rank's and the extra triples of a derived-type descriptor. */
typedef struct dope_vector_ext {
  uint64_t type_info[2];            /* travels with the value on copy and MOLD= */
  uint64_t unused2;                 /* never copied */
  const void* allocatable_list;     /* for_component_list of allocatable components */
  void (*final_subroutine)(void*);  /* chosen for the object's type and rank, or null */
  const void* parent_list;          /* for_component_list: only the first entry is read */
  const void* finalizable_list;     /* for_component_list of finalizable components */
  const void* type_param_list;      /* for_type_param_list */
  const void* parameterized_list;   /* for_component_list; valid with DV_PARAMETERIZED or
                                       DV_EXT_WORD8_VALID on the descriptor */
  uint64_t unused9;
} dope_vector_ext;

/* How a component entry reaches the component inside an element at address E. */
enum for_component_kind {
  FOR_COMPONENT_EMBEDDED = 0, /* a descriptor at E + offset */
  FOR_COMPONENT_INLINE = 1,   /* (template, E + offset) */
  FOR_COMPONENT_INDIRECT = 2, /* (template, E + offset); finalization follows the address */
  FOR_COMPONENT_MIXED = 3     /* embedded when copied or released, indirect when allocated
                                 for length parameters, never finalized */
};

typedef struct for_component_entry {
  int32_t kind; /* for_component_kind */
  int32_t reserved;
  int64_t offset;             /* bytes from the start of the element */
  dope_vector* template_desc; /* kinds 1 to 3: a whole descriptor with its extension block */
} for_component_entry;

/* A count, 4 reserved bytes, then `count` entries. */
typedef struct for_component_list {
  int32_t count;
  int32_t reserved;
  for_component_entry entry[];
} for_component_list;

/* Codes of type-parameter entries. */
enum for_type_param_code {
  FOR_TYPE_PARAM_INIT_IMAGE = 0, /* second word: the default-initialization image of one element */
  FOR_TYPE_PARAM_LEN1 = 1,       /* store the value's low byte at the offset */
  FOR_TYPE_PARAM_LEN2 = 2,       /* the low 2 bytes */
  FOR_TYPE_PARAM_LEN4 = 3,       /* the low 4 bytes */
  FOR_TYPE_PARAM_LEN8 = 4        /* all 8 bytes */
};

typedef struct for_type_param_entry {
  int64_t code;      /* for_type_param_code; others are passed over */
  uint64_t where;    /* image address (code 0) or byte offset in the element */
  uint64_t value;
} for_type_param_entry;

typedef struct for_type_param_list {
  uint64_t count; /* default initialization reads the low 32 bits */
  for_type_param_entry entry[];
} for_type_param_list;

/* Words in a descriptor of rank r with x extra triples, its extension block included. */
#define DOPE_VECTOR_EXT_WORDS(r, x) (6 + 3 * ((r) + (x)) + 10)

/* ALLOCATE with SOURCE= and MOLD=, and intrinsic assignment with a deep copy: source pair,
   destination pair, for_alloc_flags.  Return 0 or a run-time error number. */
ZRT_EXPORT int32_t for_alloc_copy(dope_vector* src, void* src_data, dope_vector* dst,
                                  void* dst_data, uint32_t flags);
ZRT_EXPORT int32_t for_alloc_mold(dope_vector* mold, void* mold_data, dope_vector* dst,
                                  void* dst_data, uint32_t flags);
ZRT_EXPORT int32_t for_alloc_assign(dope_vector* src, void* src_data, dope_vector* dst,
                                    void* dst_data, uint32_t flags);
ZRT_EXPORT int32_t for_alloc_assign_v2(dope_vector* src, void* src_data, dope_vector* dst,
                                       void* dst_data, uint32_t flags);

/* DEALLOCATE of an object with allocatable or parameterized components, components first. */
ZRT_EXPORT int32_t for_deallocate_all(dope_vector* desc, void* data, uint32_t flags);
ZRT_EXPORT int32_t for_dealloc_all_nocheck(dope_vector* desc, void* data, uint32_t flags);
ZRT_EXPORT int32_t for_dealloc_all_nopdtlen(dope_vector* desc, void* data, uint32_t flags);
/* ALLOCATE of an object of a parameterized type: storage, default initialization, the length
   parameters in every element and storage for every parameterized component. */
ZRT_EXPORT int32_t for_alloc_pdtlen(dope_vector* desc, void* data, uint32_t flags);

/* Final subroutine, then finalizable components, then the parent component. */
ZRT_EXPORT void for_finalize(dope_vector* desc, void* data);
/* Copies the default-initialization image over every element, keeping the descriptors of
   parameterized components. */
ZRT_EXPORT void for_default_init(dope_vector* desc, void* data);

ZRT_END_C

#ifdef __cplusplus
static_assert(sizeof(dope_vector_ext) == 80, "ten 64-bit words");
static_assert(sizeof(for_component_entry) == 24, "three 8-byte words per entry");
static_assert(sizeof(for_component_list) == 8, "count and 4 reserved bytes");
static_assert(sizeof(for_type_param_entry) == 24, "three 8-byte words per entry");
#endif

#endif

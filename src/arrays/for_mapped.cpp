// Mapped blocks.  Until page-file mappings are placed, a mapped request is served from the
// run-time heap, and its release frees it there.
#include "arrays/arrays.h"

extern "C" {

void* for__alloc_mapped(std::uint64_t size, std::uint64_t) {
  void* p = nullptr;
  for__vm_get(size, 0, &p);
  return p;
}

void for__free_mapped(void* block) { for__vm_free(block); }

}  // extern "C"

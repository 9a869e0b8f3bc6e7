// Mapped blocks: one block per private page-file mapping, behind a 16-byte header.  Live
// blocks are kept in a registry, so a release never has to guess from the memory itself;
// any failure on the way falls back to the ordinary placement.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "arrays/arrays.h"
#include "platform/platform.h"

namespace {

using zrt::plat::private_mapping;

struct registered {
  void* data;
  private_mapping mapping;
  registered* next;
};

constexpr std::size_t bucket_count = 256;
registered* g_buckets[bucket_count];
std::atomic<std::uint32_t> g_registry_busy{0};

registered*& bucket_of(const void* data) {
  const auto a = reinterpret_cast<std::uintptr_t>(data);
  return g_buckets[((a >> 4) ^ (a >> 12) ^ (a >> 20)) % bucket_count];
}

}  // namespace

namespace zrt::arrays {

bool mapped_block_live(const void* data) {
  zrt::arrays::busy_hold hold(g_registry_busy);
  for (const registered* r = bucket_of(data); r; r = r->next)
    if (r->data == data) return true;
  return false;
}

}  // namespace zrt::arrays

extern "C" {

void* for__alloc_mapped(std::uint64_t size, std::uint64_t alignment) {
  const std::uint64_t align = alignment < 16 ? 16 : alignment;
  // The header sits right before the data; a view starts on a page boundary, so `align`
  // bytes in front of the data leave room for both the header and the alignment.
  const std::uint64_t total = size + align;
  if (total < size) return nullptr;
  for_mapped_header header{for_mapped_tag, 0, static_cast<std::uint32_t>(std::rand() & 0x7FFF),
                           zrt::plat::current_process_id()};
  void* mem = nullptr;
  if (for__vm_get(sizeof(registered), 0, &mem) != 0 || !mem)
    return zrt::arrays::place_ordinary(size, align);
  auto* entry = static_cast<registered*>(mem);
  if (!zrt::plat::map_private(total, &entry->mapping)) {
    for__vm_free(entry);
    return zrt::arrays::place_ordinary(size, align);
  }
  const auto view = reinterpret_cast<std::uintptr_t>(entry->mapping.view);
  const std::uintptr_t data = (view + 16 + align - 1) & ~static_cast<std::uintptr_t>(align - 1);
  header.mapping_handle =
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(entry->mapping.handle));
  std::memcpy(reinterpret_cast<void*>(data - 16), &header, sizeof header);
  entry->data = reinterpret_cast<void*>(data);
  {
    zrt::arrays::busy_hold hold(g_registry_busy);
    registered*& head = bucket_of(entry->data);
    entry->next = head;
    head = entry;
  }
  return entry->data;
}

void for__free_mapped(void* block) {
  registered* found = nullptr;
  {
    zrt::arrays::busy_hold hold(g_registry_busy);
    for (registered** link = &bucket_of(block); *link; link = &(*link)->next) {
      if ((*link)->data == block) {
        found = *link;
        *link = found->next;
        break;
      }
    }
  }
  if (!found) {
    // Not a live mapped block: it came from the fallback.
    zrt::arrays::release_ordinary(block);
    return;
  }
  zrt::plat::unmap_private(found->mapping);
  for__vm_free(found);
}

}  // extern "C"

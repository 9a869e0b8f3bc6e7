// Dynamic COMMON: blocks created on first mention, kept in a 128-chain hash table for the
// life of the process, and the reports of blocks that are too small or cannot be had.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/diagnostics.h"
#include "core/runtime.h"
#include "platform/diag.h"
#include "zorbelrt/dyncom.h"

namespace {

constexpr std::uint32_t msg_prefix = 450;
constexpr std::uint32_t msg_alloc_failed = 506;
constexpr std::uint32_t msg_current_size = 508;
constexpr std::uint32_t msg_declared_size = 509;
constexpr std::uint32_t msg_dyncom_error = 515;
constexpr std::uint32_t msg_allocation_failure = 516;
constexpr std::uint32_t msg_inconsistent_size = 517;
constexpr std::uint32_t msg_not_allocated = 585;
constexpr std::size_t k_chains = 128;
constexpr unsigned char k_fill_byte = 0x81;

}  // namespace

extern "C" {

struct for_dyncom_node {
  for_dyncom_node* next;
  const char* name;  // the node's own copy
  std::int64_t size;
  void* address;
};

for_dyncom_node* for__dyncom_table[k_chains] = {};
std::uint32_t for__dyncom_busy = 0;
for_dyncom_alloc_fn for__dyncom_alloc_hook = nullptr;

void for__dyncom_default_alloc(void** address, std::int64_t* size, const char*) {
  void* block = nullptr;
  if (*size <= 0 || for__vm_get(static_cast<std::uint64_t>(*size), 0, &block) != 0 || !block) {
    *size = 0;
    *address = nullptr;
    return;
  }
  *address = block;
}

void for__dyncom_allocate(void** address, std::int64_t* size, const char* name) {
  (for__dyncom_alloc_hook ? for__dyncom_alloc_hook : for__dyncom_default_alloc)(address, size,
                                                                                name);
}

}  // extern "C"

namespace {

std::size_t chain_of(const char* name, std::size_t len) {
  const auto first = static_cast<signed char>(name[0]);
  const auto last = static_cast<signed char>(len ? name[len - 1] : name[0]);
  return static_cast<std::size_t>(static_cast<std::int64_t>(len) + first + last) & (k_chains - 1);
}

// Copies `text` into `out` of `cap` bytes, cut and NUL-terminated.
void copy_cut(char* out, std::size_t cap, const char* text) {
  std::size_t n = std::strlen(text);
  if (n >= cap) n = cap - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

void write_line(const char* before, const char* line) {
  if (before) zrt::plat::stderr_write_c(before);
  zrt::plat::stderr_write_c(line);
  zrt::plat::stderr_write_c("\n");
}

// The first line of either report: a blank line, then the prefix and the reason.
void report_heading(std::uint32_t reason_message) {
  char prefix[33], reason[129];
  copy_cut(prefix, sizeof prefix, for__get_msg(msg_prefix, 0));
  copy_cut(reason, sizeof reason, for__get_msg(reason_message, 0));
  write_line("\n", for__get_msg(msg_dyncom_error, 2, prefix, reason));
}

// Sizes go into the messages as text, the same on every target.
void size_text(char (&out)[24], std::int64_t size) {
  std::snprintf(out, sizeof out, "%" PRId64, size);
}

void report_inconsistent(const for_dyncom_node* node, const char* procedure,
                         std::int64_t declared) {
  report_heading(msg_inconsistent_size);
  char current[24], wanted[24];
  size_text(current, node->size);
  size_text(wanted, declared);
  write_line(nullptr, for__get_msg(msg_current_size, 2, node->name, current));
  write_line(nullptr, for__get_msg(msg_declared_size, 2, procedure, wanted));
}

void report_allocation_failure(const char* name, const char* procedure, std::int64_t declared) {
  report_heading(msg_allocation_failure);
  char wanted[24];
  size_text(wanted, declared);
  write_line(nullptr, for__get_msg(msg_alloc_failed, 3, name, wanted, procedure));
}

// Ends the program unless a user error handler lets it go on.
void fatal() {
  for__dyncom_busy = 0;
  for__issue_diagnostic(msg_not_allocated, 0);
  for__dyncom_busy = 1;
}

// A node with its own copy of the name, linked at the end of its chain; null when the heap
// gives none.
for_dyncom_node* add_node(std::size_t chain, const char* name, std::size_t len, std::int64_t size,
                          void* address) {
  void* block = nullptr;
  if (for__vm_get(sizeof(for_dyncom_node) + len + 1, 0, &block) != 0 || !block) return nullptr;
  auto* node = static_cast<for_dyncom_node*>(block);
  char* copy = static_cast<char*>(block) + sizeof(for_dyncom_node);
  std::memcpy(copy, name, len + 1);
  *node = {nullptr, copy, size, address};
  for_dyncom_node** link = &for__dyncom_table[chain];
  while (*link) link = &(*link)->next;
  *link = node;
  return node;
}

void resolve(const for_dyncom_entry& e, const char* procedure, bool fill) {
  const char* name = e.name ? e.name : "";
  const std::size_t len = std::strlen(name);
  const std::size_t chain = chain_of(name, len);
  for (for_dyncom_node* n = for__dyncom_table[chain]; n; n = n->next) {
    if (std::strcmp(n->name, name) != 0) continue;
    // A declaration smaller than the block shares it silently.
    if (n->size < e.size) {
      report_inconsistent(n, procedure, e.size);
      fatal();
    }
    *e.address = n->address;
    return;
  }
  // Rounded up to whole 8-byte words; a size that cannot be rounded is not had.
  std::int64_t size =
      e.size > INT64_MAX - 7
          ? -1
          : static_cast<std::int64_t>((static_cast<std::uint64_t>(e.size) + 7) & ~std::uint64_t{7});
  void* address = nullptr;
  // The allocator gets a copy of its own, so nothing it does to it reaches the table.
  void* name_copy = nullptr;
  if (size >= 0 && for__vm_get(len + 1, 0, &name_copy) == 0 && name_copy) {
    std::memcpy(name_copy, name, len + 1);
    for__dyncom_allocate(&address, &size, static_cast<const char*>(name_copy));
    for__vm_free(name_copy);
  }
  if (!address || size < e.size) {
    report_allocation_failure(name, procedure, e.size);
    fatal();
  }
  if (!add_node(chain, name, len, size, address)) {
    report_allocation_failure(name, procedure, e.size);
    fatal();
    *e.address = nullptr;  // nothing recorded: the next mention tries again
    return;
  }
  if (fill && address && size > 0)
    std::memset(address, k_fill_byte, static_cast<std::size_t>(size));
  *e.address = address;
}

}  // namespace

extern "C" {

void f90_dyncom(const for_dyncom_block* block) {
  if (!block || block->count <= 0) return;
  if (for__dyncom_busy == 0) for__dyncom_busy = 1;
  const char* procedure = block->procedure ? block->procedure : "";
  const bool fill = (block->flags & FOR_DYNCOM_FILL) != 0;
  for (std::int64_t i = 0; i < block->count; ++i) resolve(block->entries[i], procedure, fill);
  for__dyncom_busy = 0;
}

for_dyncom_alloc_fn for__set_ftn_alloc(for_dyncom_alloc_fn hook) {
  const for_dyncom_alloc_fn previous = for__dyncom_alloc_hook;
  for__dyncom_alloc_hook = hook;
  return previous;
}

}  // extern "C"

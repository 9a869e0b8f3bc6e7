// The working copy of an internal file.
#include "records/internal_file.h"

#include <cstring>

#include "core/runtime.h"

namespace zrt::records {

namespace {
bool array_form(std::uint8_t form) { return form >= 5 && form <= 8; }
std::uint64_t length_of(std::int64_t n) { return n > 0 ? static_cast<std::uint64_t>(n) : 0; }
}  // namespace

std::uint64_t internal_record_count(const for_io_item& file, std::uint8_t form) {
  if (!array_form(form)) return 1;
  const std::uint64_t elem = length_of(file.element_length);
  return elem ? file.byte_length / elem : 0;
}

int internal_copy_begin(for_lub* u, const for_io_item& file, std::uint8_t form) {
  const std::uint64_t total = file.byte_length;
  const std::uint64_t elem = length_of(file.element_length);
  const std::uint64_t first = array_form(form) ? elem : total;
  char* copy = nullptr;
  if (total) {
    void* mem = nullptr;
    if (const int r = for__vm_get(total, 0, &mem); r != 0 || !mem) return 41;
    copy = static_cast<char*>(mem);
    std::memcpy(copy, file.address, static_cast<std::size_t>(total));
  }
  u->saved_buf_start = static_cast<char*>(file.address);
  u->internal_len = total;
  u->buffer = u->cursor = u->record_start = copy;
  u->record_size = first < total ? first : total;
  u->data_end = copy ? copy + u->record_size : nullptr;
  if (array_form(form)) u->recl = elem;
  u->max_record = internal_record_count(file, form);
  return 0;
}

bool internal_next_record(for_lub* u) {
  if (u->max_record <= 1 || !u->buffer) return false;
  char* const end = u->buffer + u->internal_len;
  const std::uint64_t step = u->recl;
  if (u->data_end >= end || step == 0 || static_cast<std::uint64_t>(end - u->data_end) < step)
    return false;
  u->cursor = u->record_start = u->data_end;
  u->data_end += step;
  --u->max_record;
  return true;
}

void internal_copy_end(for_lub* u, bool store_back) {
  char* const copy = u->buffer;
  char* const file = u->saved_buf_start;
  if (!copy || !file) {
    u->saved_buf_start = nullptr;
    return;
  }
  if (store_back && u->internal_len)
    std::memcpy(file, copy, static_cast<std::size_t>(u->internal_len));
  auto move = [&](char*& p) {
    if (p) p = file + (p - copy);
  };
  move(u->cursor);
  move(u->record_start);
  move(u->data_end);
  u->buffer = file;
  u->saved_buf_start = nullptr;
  for__vm_free(copy);
}

}  // namespace zrt::records

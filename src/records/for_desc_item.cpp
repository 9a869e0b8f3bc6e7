// Specifier-list decoding (the forms the statement layer passes).
#include "records/for_desc_item.h"

#include <cstring>

#include "core/diagnostics.h"

namespace {

// {element size, inline slot count} per data type code.
struct type_size {
  std::int8_t size;
  std::uint8_t slots;
};
constexpr type_size kTypes[68] = {
    {-3, 0}, {0, 0},  {0, 0},  {-3, 0}, {-3, 0}, {1, 1},  {1, 1},  {2, 1},  {2, 1},
    {4, 1},  {4, 1},  {8, 1},  {8, 1},  {4, 1},  {1, 1},  {2, 1},  {4, 1},  {8, 1},
    {-3, 0}, {-3, 0}, {-3, 0}, {-3, 0}, {-3, 0}, {-3, 0}, {-3, 0}, {4, 1},  {4, 1},
    {-3, 0}, {8, 1},  {8, 1},  {-3, 0}, {8, 1},  {-3, 0}, {-3, 0}, {-3, 0}, {-3, 0},
    {-3, 0}, {-3, 0}, {-3, 0}, {-3, 0}, {16, 2}, {-3, 0}, {16, 2}, {16, 2}, {16, 2},
    {8, 1},  {8, 1},  {-3, 0}, {8, 1},  {-3, 0}, {16, 2}, {-3, 0}, {32, 4}, {-3, 0},
    {-3, 0}, {-3, 0}, {-1, 0}, {-3, 0}, {-3, 0}, {-3, 0}, {-4, 1}, {-4, 0}, {-1, 0},
    {-1, 0}, {-1, 0}, {-1, 0}, {-2, 0}, {0, 0}};

bool is_complex(int code) { return (code >= 28 && code <= 44) || code == 52; }

}  // namespace

extern "C" int for__next_spec_item(const std::uint8_t** list, const std::uint64_t** values,
                                   for_io_item* item, for_io_shape* shape,
                                   std::int32_t* code) {
  const std::uint8_t* e = *list;
  const int type = static_cast<std::int8_t>(e[0]);
  const int form = e[1];
  if (type < 0 || type > 67) return 48;
  item->type_code = type;
  item->address = nullptr;
  item->byte_length = 0;
  const type_size ts = kTypes[type];
  if (ts.size == 0) {
    item->element_length = 0;
    *code = type;
    *list = e + 2;
    return 0;
  }
  *code = e[2];
  if (ts.size == -3) {
    for__issue_diagnostic(8, 2, "for_desc_item", __LINE__);
    return 48;
  }
  const std::uint64_t* v = *values;
  if (ts.size == -4) {
    item->element_length = 0;
    if (type == 60) {
      item->byte_length = v[0];
      item->element_length = static_cast<std::int32_t>(v[1]);
      v += 2;
    }
    *values = v;
    *list = e + 4;
    return 0;
  }
  std::int64_t elem = is_complex(type) ? ts.size / 2 : ts.size;
  item->element_length = elem;
  const std::int64_t size = ts.size;
  switch (form) {
    case 1:
      item->address = const_cast<std::uint64_t*>(v);
      item->byte_length = size > 0 ? static_cast<std::uint64_t>(size) : 0;
      v += ts.slots ? ts.slots : 1;
      break;
    case 3:
    case 10:
      item->address = reinterpret_cast<void*>(v[0]);
      item->byte_length = size > 0 ? static_cast<std::uint64_t>(size) : 0;
      v += 1;
      break;
    case 4:
      item->byte_length = static_cast<std::uint32_t>(v[0]);
      item->element_length = static_cast<std::int64_t>(item->byte_length);
      item->address = reinterpret_cast<void*>(v[1]);
      v += 2;
      break;
    case 5:
      item->byte_length = v[0];
      item->address = reinterpret_cast<void*>(v[1]);
      v += 2;
      break;
    case 6:
      item->byte_length = v[0];
      item->address = reinterpret_cast<void*>(v[1]);
      item->element_length = static_cast<std::int64_t>(v[2]);
      v += 3;
      break;
    case 11:
      item->element_length = static_cast<std::int64_t>(v[0]);
      item->address = reinterpret_cast<void*>(v[1]);
      v += 2;
      break;
    case 7:
    case 8: {
      if (shape == nullptr) return 48;
      const int rank = static_cast<int>(v[0]);
      if (rank < 0 || rank > 31) return 48;
      shape->form = form;
      shape->rank = rank;
      shape->base = reinterpret_cast<void*>(v[1]);
      item->address = shape->base;
      v += 2;
      std::int64_t esize = size;
      if (form == 8) {
        esize = static_cast<std::int64_t>(v[0]);
        item->element_length = esize;
        ++v;
      }
      std::uint64_t count = 1;
      for (int d = 0; d < rank; ++d) {
        const auto lo = static_cast<std::int64_t>(v[0]);
        const auto hi = static_cast<std::int64_t>(v[1]);
        shape->dim[d] = {hi, lo, static_cast<std::int64_t>(v[2])};
        count *= hi >= lo ? static_cast<std::uint64_t>(hi - lo + 1) : 0;
        v += 3;
      }
      item->byte_length = count * static_cast<std::uint64_t>(esize < 1 ? 1 : esize);
      break;
    }
    default:
      return 48;
  }
  if (shape != nullptr) shape->form = form;
  *values = v;
  *list = e + 4;
  return 0;
}

// Outside text that reaches the platform open: FOR_DO_NOT_CACHE_DIRECT_FILE values and the
// option text of for_fdopen.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "units/for_nt_open_proc.h"
#include "units/open_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string value = text.c_str();  // as the environment gives it: up to a NUL
  if (data[0] & 1) {
    for (std::int32_t unit : {-5, 0, 1, 7, 99, 100000})
      (void)zrt::units::no_cache_listed(value.c_str(), unit);
  } else {
    for_open_block b{};
    const int rc = zrt::units::parse_fdopen_options(value.c_str(), &b);
    if (rc != 0 && rc != 22) std::abort();
    if (b.carriage_control < 0 || b.carriage_control > 3 || b.form < 0 || b.form > 2 ||
        b.status < 0 || b.status > 4 || b.blank < 0 || b.blank > 2)
      std::abort();
  }
  return 0;
}

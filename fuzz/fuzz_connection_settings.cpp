// Outside text that reaches the connection settings: F_UFMTENDIAN and FOR_FMT_TERMINATOR
// values, specifier value texts, file names for the device test and for the naming.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "units/for_file_name.h"
#include "units/for_io_env.h"
#include "units/for_keyword_value.h"
#include "units/for_lub.h"

namespace {
const int kCodes[] = {2,  6,  8,  12, 15, 18, 23, 26, 52, 58, 59,
                      60, 61, 67, 68, 71, 75, 81, 82, 83, 84};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One byte for the selector and at least one of text.
  if (size < 2) return 0;
  // The low two bits choose the case; the higher bits set options within it, so one byte steers
  // the whole run.
  const int selector = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (selector % 4) {
    case 0: {
      zrt::units::unit_setting s{};
      // Cut to 260 characters, then at the first NUL, because the parser takes a C string.
      const std::string value = text.substr(0, 260).c_str();
      const auto g = (selector & 4) ? zrt::units::setting_grammar::terminator
                                    : zrt::units::setting_grammar::endian;
      const bool ok = zrt::units::parse_unit_setting(value.c_str(), g, &s);
      // The count is checked before the loop below uses it as an index limit.
      if (s.range_count < 0 || s.range_count > 64) std::abort();
      // A rejected value must leave the zeroed setting without a default, a listed setting or
      // ranges.
      if (!ok && (s.default_setting || s.listed_setting || s.range_count)) std::abort();
      for (int k = 0; k < s.range_count; ++k)
        if (s.range_start[k] > s.range_end[k]) std::abort();
      (void)zrt::units::unit_setting_for(s, static_cast<std::int32_t>(selector) - 128);
      break;
    }
    case 1: {
      std::int64_t v = 0;
      // The shifted selector runs from 0 to 63, enough to reach each of the 21 codes.
      const int code = kCodes[(selector >> 2) % (sizeof kCodes / sizeof kCodes[0])];
      // This text goes in with its length and may hold NULs, unlike the C strings of the other
      // parsers here.
      const int rc = for__lookup_keyword_value(text.data(), static_cast<std::int32_t>(text.size()),
                                               code, &v, 3);
      // A successful lookup must store a value from 1 to 9; on failure v is not examined.
      if (rc == 0 && (v <= 0 || v > 9)) std::abort();
      break;
    }
    case 2: {
      char name[261];
      // At most 260 characters, so the copy and its NUL fit the 261 bytes of name.
      const std::string n = text.substr(0, 260).c_str();
      std::memcpy(name, n.c_str(), n.size() + 1);
      zrt::lub::local_lub u_block;
      for_lub& u = u_block.lub;
      const int kind = for__device_name_kind(&u, name);
      if (kind < -6 || kind > 2) std::abort();
      // The name is passed in a writable buffer, and whatever the call does to it, it must not
      // grow.
      if (std::strlen(name) > n.size()) std::abort();
      break;
    }
    default: {
      // A trial naming only: no file is made, no argument used, nobody asked.
      zrt::lub::local_lub u_block;
      for_lub& u = u_block.lub;
      u.unit = 7;
      u.naming_flags = static_cast<std::uint8_t>((selector & 4) ? zrt::lub::name_relative : 0);
      // Seven characters split into 3 for the first name and 4 for the second.
      const std::size_t cut = text.size() / 2;
      // With selector bit 8 clear the second pointer is null while its length stays above zero.
      const for_name_spec spec{0, text.data(), cut, (selector & 8) ? text.data() + cut : nullptr,
                               text.size() - cut};
      // Room for 260 characters and a NUL, with a guard byte at index 261 that must survive even
      // when naming fails.
      char name[262];
      name[261] = 'Z';
      std::int32_t here = 1;
      const int rc = for__trial_file_name(&u, &spec, name, &here);
      if (name[261] != 'Z') std::abort();
      if (rc == 0 && std::strlen(name) > 260) std::abort();
      break;
    }
  }
  return 0;
}

// INQUIRE: storing answers into compiled code's variables, and the answers that do not
// depend on the form of the inquiry.
#include <cstring>

#include "core/codes.h"
#include "core/diagnostics.h"
#include "units/for_inquire.h"

using namespace zrt::lub;

namespace {

// A null block counts as not connected, so the answers further down may read the block's fields
// only behind this test.
bool connected(const for_lub* b) { return b && (b->conn_flags & conn_connected); }

// A value with no store is an internal failure of the compiled specifier list.
void store_or_fail(for_inquire_table* t, int code, std::int64_t v, int line) {
  // The store fails only for a type code outside its integer and logical cases; the line passed in
  // is the caller's, so the diagnostic points at the answer that failed.
  if (!zrt::units::inquire_store_value(t, code, v))
    for__issue_diagnostic(8, 2, "for_common_inquire", line);
}

// Needs a non-null block. The read-only bit is tested first and wins if both bits are set.
const char* action_text(const for_lub* b) {
  if (b->conn_flags & conn_readonly) return "READ";
  if (b->mode_flags & mode_write_only) return "WRITE";
  return "READWRITE";
}

}  // namespace

namespace zrt::units {

// Fills a character variable the Fortran way, cut or blank-padded to its length and without a
// terminating null: "READ" becomes "RE" in two characters and "READ" plus two blanks in six. Here
// length_or_type holds that length; for inquire_store_value the same field holds a type code.
void inquire_store_text(for_inquire_table* t, int code, const char* text, std::uint64_t n) {
  const for_inquire_entry& e = t->entry[code];
  if (!e.address) return;
  char* dst = static_cast<char*>(e.address);
  const std::uint64_t len = e.length_or_type;
  // With n capped at len, the subtraction for the padding cannot wrap.
  if (n > len) n = len;
  if (n) std::memmove(dst, text, n);
  if (n < len) std::memset(dst + n, ' ', len - n);
}

void inquire_store_text(for_inquire_table* t, int code, const char* text) {
  inquire_store_text(t, code, text, std::strlen(text));
}

// Narrowing keeps the low bytes: -1 stays -1 at each width, while 300 in a one-byte variable reads
// back as 44.
bool inquire_store_value(for_inquire_table* t, int code, std::int64_t v) {
  const for_inquire_entry& e = t->entry[code];
  // No variable to fill counts as success, so store_or_fail raises no diagnostic for it.
  if (!e.address) return true;
  void* p = e.address;
  switch (e.length_or_type) {
    case FOR_TYPE_INT1:
    case FOR_TYPE_UINT1:
    case FOR_TYPE_LOG1: {
      const auto x = static_cast<std::int8_t>(v);
      std::memcpy(p, &x, 1);
      return true;
    }
    case FOR_TYPE_INT2:
    case FOR_TYPE_UINT2:
    case FOR_TYPE_LOG2: {
      const auto x = static_cast<std::int16_t>(v);
      std::memcpy(p, &x, 2);
      return true;
    }
    case FOR_TYPE_INT4:
    case FOR_TYPE_UINT4:
    case FOR_TYPE_LOG4_ALT:
    case FOR_TYPE_LOG4: {
      const auto x = static_cast<std::int32_t>(v);
      std::memcpy(p, &x, 4);
      return true;
    }
    case FOR_TYPE_INT8:
    case FOR_TYPE_UINT8:
    case FOR_TYPE_LOG8:
      std::memcpy(p, &v, 8);
      return true;
    default:
      return false;
  }
}

std::int64_t inquire_true(const for_lub* b, std::uint64_t flags) {
  // A block that was never connected holds no options of its own: the statement's decide.
  if (b && (b->conn_flags & conn_connected))
    return (b->option_flags & opt_logical_true_one) ? 1 : -1;
  return (flags & FOR_SF_LOGICAL_ONE) ? 1 : -1;
}

}  // namespace zrt::units

// The block may be null; exist comes from the caller because a file can exist without being
// connected. A failure return leaves the answers already stored in place.
extern "C" int for__inquire_common(for_lub* b, for_inquire_table* t, std::int32_t exist) {
  using namespace zrt::units;
  const bool conn = connected(b);
  const std::int64_t yes = inquire_true(b, t->flags);

  if (asked(t, inq_convert)) {
    const char* s = "UNKNOWN";
    if (conn) {
      if (!(b->io_flags & io_convert_given)) {
        s = "NATIVE";
      } else {
        // Entry 0 is null because kind 0 is answered from the byte-swap flag; the range test keeps
        // other kinds inside the table.
        static const char* const k_names[] = {nullptr, "VAXG", "VAXD", "IBM", "CRAY", "FDX", "FGX"};
        const int k = b->convert_kind;
        if (k == 0) {
          s = (b->io_flags & io_byte_swap) ? "BIG_ENDIAN" : "LITTLE_ENDIAN";
        } else if (k >= 1 && k <= 6) {
          s = k_names[k];
        } else {
          for__issue_diagnostic(8, 2, "for_common_inquire", __LINE__);
          return zrt::err::invalid_argument;
        }
      }
    }
    inquire_store_text(t, inq_convert, s);
  }
  if (asked(t, inq_exist)) store_or_fail(t, inq_exist, exist ? yes : 0, __LINE__);
  if (asked(t, inq_nextrec))
    store_or_fail(t, inq_nextrec, conn && (b->access_flags & acc_direct) ? b->record_number : 0,
                  __LINE__);
  // current_pos counts from zero and POS= from one, so a stream at its start answers 1.
  if (asked(t, inq_pos))
    store_or_fail(t, inq_pos, conn && (b->access_flags & acc_stream) ? b->current_pos + 1 : 0,
                  __LINE__);
  if (asked(t, inq_opened)) store_or_fail(t, inq_opened, conn ? yes : 0, __LINE__);
  if (asked(t, inq_mode)) inquire_store_text(t, inq_mode, conn ? action_text(b) : "UNKNOWN");
  if (asked(t, inq_binary))
    inquire_store_text(t, inq_binary,
                       !conn                            ? "UNKNOWN"
                       : (b->format_flags & fmt_binary) ? "YES"
                                                        : "NO");
  if (asked(t, inq_share)) {
    const char* s = "UNKNOWN";
    if (conn) {
      const std::uint8_t f = b->format_flags;
      // The first bit set in this order decides; a connection with none of them answers NODENY.
      s = (f & fmt_share_denynone) ? "DENYNONE"
          : (f & fmt_share_denyrd) ? "DENYRD"
          : (f & fmt_share_denyrw) ? "DENYRW"
          : (f & fmt_share_denywr) ? "DENYWR"
                                   : "NODENY";
    }
    inquire_store_text(t, inq_share, s);
  }
  if (asked(t, inq_blocksize))
    store_or_fail(t, inq_blocksize, conn ? static_cast<std::int64_t>(b->block_size) : 0, __LINE__);
  if (asked(t, inq_iofocus)) {
    // Only a window unit has a focus; every unit here has a handle or a console.
    if (conn && !(b->format_flags & fmt_no_handle)) return zrt::err::iofocus_not_window;
    // Reached without a connection or with fmt_no_handle set; both answer false.
    store_or_fail(t, inq_iofocus, 0, __LINE__);
  }
  return 0;
}

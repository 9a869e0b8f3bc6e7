// The unit-free part of the I/O error exit: the last-error record, the IOMSG= text and the
// report of an error no specifier takes.
#include "core/io_error.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/diagnostics.h"
#include "core/runtime.h"
#include "platform/files.h"
#include "platform/platform.h"

extern "C" {
// Static storage starts zeroed, so a read before the first error yields zeros. Code here touches
// it only while an errsns_hold exists.
for_errsns_record for__errsns;
}

namespace {

// The specifier messages take three arguments with the name first, the others two, so the count
// passed must follow the same test.
const char* iomsg_text(std::int32_t k, const zrt::io_error_report& s) {
  if (zrt::io_error_names_specifier(k))
    return for__get_msg(static_cast<std::uint32_t>(k), 3, s.specifier, s.unit, s.file_text);
  return for__get_msg(static_cast<std::uint32_t>(k), 2, s.unit, s.file_text);
}

// The target is a blank-filled field of exactly len characters with no terminator: "abc" into 8
// gives three letters and five blanks, into 2 gives "ab".
void copy_padded(char* dst, std::uint64_t len, const char* text) {
  std::uint64_t n = std::strlen(text);
  if (n > len) n = len;
  std::memcpy(dst, text, n);
  if (n < len) std::memset(dst + n, ' ', len - n);
}

void write_os_line(const char* text) {
  for__redirect_stderr();
  const std::size_t n = std::strlen(text);
  // Testing n == 0 first keeps text[n - 1] from reading before an empty string.
  std::fprintf(stderr, "%s: %s%s", for__msg_prefix_word, text,
               (n == 0 || text[n - 1] != '\n') ? "\n" : "");
  std::fflush(stderr);
}

void os_error_line(std::uint32_t code) {
  char text[1024];
  if (zrt::plat::system_message_text(code, text, sizeof text) == 0)
    std::snprintf(text, sizeof text, "%s", for__get_msg(504, 1, static_cast<int>(code)));
  write_os_line(text);
}

// Held for a few stores or one copy of the record, never across a call.
std::atomic<bool> g_errsns_lock{false};

// Scoped spin lock that is not recursive: a thread constructing a second one while holding the
// first would spin forever.
class errsns_hold {
 public:
  errsns_hold() {
    // Only the exchange takes the lock; the inner loop merely reads and yields until it looks
    // free, then the exchange is tried again.
    while (g_errsns_lock.exchange(true, std::memory_order_acquire))
      while (g_errsns_lock.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
  ~errsns_hold() { g_errsns_lock.store(false, std::memory_order_release); }
  errsns_hold(const errsns_hold&) = delete;
  errsns_hold& operator=(const errsns_hold&) = delete;
};

}  // namespace

namespace zrt {
void store_last_error(std::uint32_t number, std::uint32_t system_error, std::uint32_t status,
                      std::int32_t unit, std::uint32_t condition, const char* specifier) {
  const errsns_hold hold;
  for__errsns.error_number = number;
  for__errsns.system_error = system_error;
  for__errsns.status = status;
  for__errsns.unit = unit;
  for__errsns.condition = condition;
  if (specifier) {
    std::memset(for__errsns.specifier_name, 0, sizeof for__errsns.specifier_name);
    // A name of 64 or more characters fills the field and leaves no terminator, so readers must
    // bound their reads by the field size.
    std::memcpy(for__errsns.specifier_name, specifier,
                strnlen(specifier, sizeof for__errsns.specifier_name));
  }
}

for_errsns_record take_last_error(bool clear) {
  const errsns_hold hold;
  // Copied before the clearing below, so the caller gets the old values; specifier_name survives
  // the clear.
  const for_errsns_record r = for__errsns;
  if (clear) {
    for__errsns.error_number = for__errsns.system_error = for__errsns.status = 0;
    for__errsns.unit = 0;
    for__errsns.condition = 0;
  }
  return r;
}

// Needs a non-null iomsg, which fill_io_iomsg checks first.
void put_io_iomsg(const io_error_report& s, std::int32_t k) {
  copy_padded(s.iomsg, s.iomsg_length, iomsg_text(k, s));
}

bool fill_io_iomsg_child(const io_error_report& s, std::int32_t iostat) {
  if (!s.iomsg || s.iomsg_length == 0) return false;
  const std::uint64_t L = s.iomsg_length;
  std::uint64_t ulen = L;
  while (ulen > 0 && s.iomsg[ulen - 1] == ' ') --ulen;
  // The fixed part: the text with an empty procedure message.
  const std::size_t fixed = std::strlen(for__get_msg(127, 3, iostat, 0, ""));
  // Without room for the fixed text plus one character, 127 is fetched without arguments and no
  // cut is reported. This also keeps the unsigned subtraction below from wrapping.
  if (fixed + 1 > L) {
    copy_padded(s.iomsg, L, for__get_msg(127, 0));
    return false;
  }
  // With L 80 and fixed 30, room is 49: a 60-character message is cut to 49 and the result is
  // true, a 20-character one fits whole.
  const std::uint64_t room = L - 1 - fixed;
  const std::uint64_t take = ulen < room ? ulen : room;
  // The formatted text lands in the message area, so the variable may be read meanwhile.
  const char* text = for__get_msg(127, 3, iostat, static_cast<int>(take), s.iomsg);
  char copy[256];
  std::snprintf(copy, sizeof copy, "%s", text);
  copy_padded(s.iomsg, L, copy);
  return take < ulen;
}

void report_io_error(const io_error_report& s, std::int32_t message, std::int32_t iostat) {
  if (io_error_names_specifier(message)) {
    for__issue_diagnostic(static_cast<std::uint32_t>(message), 3, s.specifier, s.unit, s.file_text);
  } else if (message == 127) {
    for__clear_iomsg_handover();
    if (s.iomsg && s.iomsg_length > 0) {
      for__issue_diagnostic(127, 3, iostat, static_cast<int>(s.iomsg_length), s.iomsg);
    } else {
      // With no IOMSG= variable, iostat's own message text serves as the procedure's message, held
      // in a local copy while 127 is issued.
      char text[256];
      std::snprintf(text, sizeof text, "%s", for__get_msg(static_cast<std::uint32_t>(iostat), 0));
      for__issue_diagnostic(127, 3, iostat, static_cast<int>(std::strlen(text)), text);
    }
  } else {
    for__issue_diagnostic(static_cast<std::uint32_t>(message), 2, s.unit, s.file_text);
  }
  for__clear_iomsg_handover();
}
}  // namespace zrt

extern "C" void for__os_error_line(std::uint32_t code) { os_error_line(code); }

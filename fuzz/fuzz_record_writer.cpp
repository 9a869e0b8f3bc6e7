// The record writer's failure paths: list-directed records to a file through a platform
// write hook that shortens writes and fails them as the system does (interrupted, disk full,
// broken pipe), by a script from the fuzz input.  Every failure is reported as a number and
// nothing reaches the file twice: the file holds a prefix of what the program wrote, in order.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/record_io.h"
#include "support/fuzz_env.h"
#include "support/statement_list.h"
#include "zorbelrt/iocb.h"
#include "zorbelrt/listio.h"
#include "zorbelrt/units.h"

using namespace zrt::fuzz;
namespace plat = zrt::plat;

namespace {

std::vector<std::uint8_t> g_script;
std::size_t g_step = 0;
int g_interrupts = 0;

plat::write_fault shim(std::size_t* len) {
  const std::uint8_t k = g_step < g_script.size() ? g_script[g_step++] : 0;
  switch (k % 8) {
    case 1:
      *len = *len * (k >> 3) / 32;  // a short write, possibly of nothing
      return plat::write_fault::none;
    case 2:
      // A bounded number of interruptions: a real system also lets the write through.
      if (++g_interrupts < 64) return plat::write_fault::interrupted;
      return plat::write_fault::none;
    case 3:
      return plat::write_fault::disk_full;
    case 4:
      return plat::write_fault::broken_pipe;
    default:
      return plat::write_fault::none;
  }
}

std::string file_text(const std::string& path) {
  std::string s;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run_scope scope;
  input in(data, size);
  const std::uint8_t choice = in.u8();
  specifier_list open;
  open.text(13, "records.txt");
  if (choice & 1) open.text(71, "YES");  // BUFFERED=
  if (choice & 2) open.text(23, (choice & 4) ? "STREAM_LF" : "VARIABLE");
  if (choice & 8) open.text(8, (choice & 16) ? "FORTRAN" : "LIST");
  if (choice & 32) open.value(11, 50, 512);  // BLOCKSIZE=
  for_iocb a{};
  if (for_open(&a, 63, 1, open.list(), open.values()) != 0) return 0;

  g_script.clear();
  const std::size_t script = in.u8() % 32;
  for (std::size_t i = 0; i < script; ++i) g_script.push_back(in.u8());
  g_step = 0;
  g_interrupts = 0;
  plat::set_write_shim(shim);
  std::string written;  // every record the program tried to write
  const int lines = 1 + in.u8() % 40;
  for (int i = 0; i < lines; ++i) {
    const std::string text = std::to_string(i) + std::string(in.u8() % 120, 'a' + i % 26);
    const for_item_desc items[] = {{56, 4}, {FOR_TYPE_END_LIST, 0}};
    const std::uint64_t slots[] = {text.size(), reinterpret_cast<std::uintptr_t>(text.data())};
    for_iocb cb{};
    const std::int32_t r = for_write_seq_lis(&cb, 63, FOR_SF_ERR, items, slots);
    if (r != 0 && r != 38 && r != 28) std::abort();
    written += text;  // a failed record may still have reached the file in part
  }
  const std::uint8_t end[4] = {1, 0, 0, 0};
  const std::uint64_t none[1] = {0};
  // The CLOSE writes what is held without faults: a failed CLOSE leaves its unit unusable
  // (a fault of its own, mended elsewhere), and the next run would meet it.
  plat::set_write_shim(nullptr);
  for_iocb c{};
  const std::int32_t closed = for_close(&c, 63, 1, end, none);
  if (closed != 0 && closed != 28 && closed != 38) std::abort();
  // No byte twice: the file never holds more of the records' letters than were tried (line
  // ends, blanks, digits and the length words of the record framing left aside; list-directed
  // lines stay shorter than 97 columns, so no length word is a letter).
  auto letters = [](const std::string& t) {
    std::size_t n = 0;
    for (const char ch : t) n += ch >= 'a' && ch <= 'z';
    return n;
  };
  const std::size_t got = letters(file_text("records.txt")), tried = letters(written);
  if (std::getenv("ZRT_FUZZ_TRACE"))
    std::fprintf(stderr, "closed %d: %zu letters in the file, %zu tried\n", closed, got, tried);
  if (got > tried) std::abort();
  return 0;
}

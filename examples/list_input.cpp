// List-directed input with its errors caught, as compiled code makes these statements:
//
//   OPEN(15, FILE='input.txt', STATUS='OLD', ACTION='READ')
//   READ(15, *, IOSTAT=IOS) N, X, WORD        ! 10, 20.5, 'text'
//   READ(15, *, IOSTAT=IOS, IOMSG=MSG) I, J   ! "7 x9": J is not a number
//   READ(15, *, END=100) K                     ! 3
//   READ(15, *, END=100) K                     ! end of file: the END= branch
//   READ(15, *, IOSTAT=IOS, IOMSG=MSG) K       ! still at the end: IOS = -1
//   CLOSE(15)
//   READ(LINE, *, IOSTAT=IOS) A, B, C          ! an internal file with too few values
#include "example.h"

using namespace example;

namespace {

constexpr for_stmt_flags k_standard = FOR_SF_STANDARD;
constexpr for_stmt_flags k_iostat = FOR_SF_ERR | FOR_SF_END | FOR_SF_EOR;

// One READ(15, *) statement with the given flags, and IOMSG= when msg is not null.
std::int32_t read_list(items& it, for_stmt_flags flags, char* msg = nullptr,
                       std::uint64_t msg_length = 0) {
  for_iocb cb{};
  if (!msg) return for_read_seq_lis(&cb, 15, k_standard | flags, it.desc.data(), it.slots.data());
  specifiers kw;
  kw.text(FOR_KW_IOMSG, msg, msg_length).done();
  return for_read_seq_lis(&cb, 15, k_standard | flags | FOR_SF_IOMSG | FOR_SF_WITH_KEYWORDS,
                          it.desc.data(), it.slots.data(), kw.list.data(), kw.values.data());
}

bool starts(const char* msg, const char* text) {
  return std::strncmp(msg, text, std::strlen(text)) == 0;
}

}  // namespace

int main() {
  for_rtl_init_(0, 0);
  if (std::FILE* f = std::fopen("input.txt", "wb")) {
    std::fputs("10, 20.5, 'text'\n7 x9\n3\n", f);
    std::fclose(f);
  }
  {
    specifiers s;
    s.text(FOR_SPEC_FILE, "input.txt").text(FOR_SPEC_STATUS, "OLD");
    s.text(FOR_SPEC_ACTION, "READ").done();
    for_iocb cb{};
    check(for_open(&cb, 15, k_standard | FOR_SF_ERR, s.list.data(), s.values.data()) == 0, "OPEN");
  }
  {
    std::int32_t n = 0;
    float x = 0;
    char word[6];
    items it;
    it.scalar(FOR_TYPE_INT4, &n).scalar(FOR_TYPE_REAL4, &x).text(word, sizeof word);
    it.end(FOR_TYPE_END_LIST);
    char msg[20];
    std::memcpy(msg, "left as it was     ", sizeof msg);
    const std::int32_t ios = read_list(it, k_iostat, msg, sizeof msg);
    check(std::memcmp(msg, "left as it was     ", sizeof msg) == 0,
          "IOMSG is left alone when nothing goes wrong");
    check(ios == 0 && n == 10 && x == 20.5f && std::memcmp(word, "text  ", 6) == 0,
          "READ N, X, WORD: CHARACTER values are padded with blanks");
  }
  {
    std::int32_t i = 0, j = 0;
    char msg[400];
    items it;
    it.scalar(FOR_TYPE_INT4, &i).scalar(FOR_TYPE_INT4, &j).end(FOR_TYPE_END_LIST);
    const std::int32_t ios = read_list(it, k_iostat, msg, sizeof msg);
    std::printf("IOSTAT %d, IOMSG [%.50s...]\n", ios, msg);
    check(ios > 0 && i == 7, "a bad value gives a positive IOSTAT; the values before it stay");
    check(starts(msg, "list-directed I/O syntax error, unit 15, file "),
          "IOMSG holds the message, padded with blanks");
    check(msg[sizeof msg - 1] == ' ', "the IOMSG variable is filled to its length");
    check(std::strstr(msg, "input.txt") != nullptr, "the message names the file");
  }
  {
    std::int32_t k = 0;
    items it;
    it.scalar(FOR_TYPE_INT4, &k).end(FOR_TYPE_END_LIST);
    check(read_list(it, FOR_SF_END) == 0 && k == 3, "READ K after the failed record");
    check(read_list(it, FOR_SF_END) == -1, "END= alone: end of file gives -1");
    char msg[60];
    const std::int32_t ios = read_list(it, k_iostat, msg, sizeof msg);
    std::printf("IOSTAT %d, IOMSG [%.*s]\n", ios, static_cast<int>(sizeof msg), msg);
    check(ios == -1 && starts(msg, "end-of-file during read"),
          "IOSTAT= at the end of the file: -1 and the message");
  }
  {
    specifiers s;
    s.done();
    for_iocb cb{};
    check(for_close(&cb, 15, k_standard | FOR_SF_ERR, s.list.data(), s.values.data()) == 0,
          "CLOSE");
  }
  std::remove("input.txt");
  {  // An internal file: its CHARACTER variable is the first item.
    const char line[] = "1.5 2.5";
    double a = 0, b = 0, c = -1;
    items it;
    it.text(line, sizeof line - 1);
    it.scalar(FOR_TYPE_REAL8, &a).scalar(FOR_TYPE_REAL8, &b).scalar(FOR_TYPE_REAL8, &c);
    it.end(FOR_TYPE_END_LIST);
    for_iocb cb{};
    const std::int32_t ios =
        for_read_int_lis(&cb, k_standard | k_iostat, it.desc.data(), it.slots.data());
    check(ios == -1 && a == 1.5 && b == 2.5 && c == -1,
          "an internal record with too few values: end of file");
  }
  return finish();
}

// INDEX, SCAN and LEN_TRIM on strings of 16 bytes to 1 MiB, against std::string_view's find,
// find_first_of and find_last_not_of and a plain loop, in the same run. The match sits at the
// far end of the string, so every byte is looked at.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "zorbelrt/intrinsics.h"

namespace {

// Three searches are timed, each in three versions that build the same text from the same size
// argument, so their rates can be compared size by size. This base text cycles through the letters
// 'a' to 'w', and the helpers below plant the match in it; the trim text is built from blanks
// instead. Texts are built before the timed loop, and each pass hands the data pointer and the
// result to DoNotOptimize so the search is repeated and its result kept.
std::string text_for(std::size_t n) {
  std::string s(n, 'a');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 23);
  return s;
}

// Text ending in the substring "needle!" (or its last character for shorter strings).
std::string index_text(std::size_t n) {
  // The '!' does not occur in the base text, so the planted copy is the first full match. An 'n'
  // there is followed by 'u', never by 'e', so false starts end after one character. The length n
  // must be at least 7, because the subtraction is unsigned; with n = 16 the substring fills
  // indexes 9 to 15.
  std::string s = text_for(n);
  const std::string sub = "needle!";
  s.replace(n - sub.size(), sub.size(), sub);
  return s;
}

// The smallest size still has to hold the 7 characters that index_text plants.
void sizes(benchmark::internal::Benchmark* b) {
  for (long n : {16L, 256L, 4096L, 65536L, 1L << 20}) b->Arg(n);
}

// Counts the full text length for each iteration, which fits because the search has to cross the
// whole text before it can finish.
void done(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The substring is a run-time value on every side, as it is for compiled code.
void BM_index(benchmark::State& state) {
  const std::string s = index_text(static_cast<std::size_t>(state.range(0)));
  const std::string sub = "needle!";
  for (auto _ : state) {
    // Letting the pointers escape keeps the compiler from treating both strings as known constants
    // and moving the search out of the loop.
    benchmark::DoNotOptimize(s.data());
    benchmark::DoNotOptimize(sub.data());
    benchmark::DoNotOptimize(for_index(s.data(), static_cast<std::int32_t>(s.size()), sub.data(),
                                       static_cast<std::int32_t>(sub.size())));
  }
  done(state);
}
void BM_index_string_view(benchmark::State& state) {
  const std::string s = index_text(static_cast<std::size_t>(state.range(0)));
  const std::string sub = "needle!";
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.data());
    benchmark::DoNotOptimize(sub.data());
    benchmark::DoNotOptimize(std::string_view(s).find(std::string_view(sub)));
  }
  done(state);
}
void BM_index_plain_loop(benchmark::State& state) {
  const std::string s = index_text(static_cast<std::size_t>(state.range(0)));
  const std::string sub = "needle!";
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.data());
    benchmark::DoNotOptimize(sub.data());
    const std::size_t m = sub.size();
    std::size_t found = 0;
    // Adding m on the left avoids an unsigned wrap when the text is shorter than the substring.
    // For 16 characters and m = 7 the last start tried is i = 9, which matches and gives found =
    // 10.
    for (std::size_t i = 0; i + m <= s.size(); ++i) {
      std::size_t j = 0;
      while (j < m && s[i + j] == sub[j]) ++j;
      if (j == m) {
        // Positions are counted from one, which leaves 0 free to mean no match.
        found = i + 1;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  done(state);
}

// SCAN for a set of three characters that only the last byte holds.
std::string scan_text(std::size_t n) {
  // The base text is letters only, so '#' occurs just once, at the end. The text must not be
  // empty, since back() needs a last character.
  std::string s = text_for(n);
  s.back() = '#';
  return s;
}
void BM_scan(benchmark::State& state) {
  const std::string s = scan_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.data());
    benchmark::DoNotOptimize(
        for_f90_scan(s.data(), static_cast<std::int32_t>(s.size()), "#$%", 3, 0));
  }
  done(state);
}
void BM_scan_string_view(benchmark::State& state) {
  const std::string s = scan_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.data());
    benchmark::DoNotOptimize(std::string_view(s).find_first_of("#$%"));
  }
  done(state);
}
void BM_scan_plain_loop(benchmark::State& state) {
  const std::string s = scan_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.data());
    std::size_t found = 0;
    // A nonzero found ends the outer loop. The inner loop may still test the rest of the set after
    // a hit, but one character cannot equal two of them, so the result stands.
    for (std::size_t i = 0; i < s.size() && !found; ++i)
      for (char c : {'#', '$', '%'})
        if (s[i] == c) found = i + 1;
    benchmark::DoNotOptimize(found);
  }
  done(state);
}

// LEN_TRIM of one character followed by blanks.
std::string trim_text(std::size_t n) {
  // The scan from the right has to cross n - 1 blanks before it meets the 'x', so the trimmed
  // length is 1 whatever the size.
  std::string s(n, ' ');
  s[0] = 'x';
  return s;
}
void BM_len_trim(benchmark::State& state) {
  const std::string s = trim_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.data());
    benchmark::DoNotOptimize(for_len_trim(s.data(), static_cast<std::int32_t>(s.size())));
  }
  done(state);
}
void BM_len_trim_string_view(benchmark::State& state) {
  const std::string s = trim_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.data());
    // This yields the zero-based index of the last nonblank, 0 here, where the plain loop ends
    // with the length 1.
    benchmark::DoNotOptimize(std::string_view(s).find_last_not_of(' '));
  }
  done(state);
}
void BM_len_trim_plain_loop(benchmark::State& state) {
  const std::string s = trim_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.data());
    // Testing n before reading s[n - 1] stops the loop at zero on an all-blank string, where the
    // index would otherwise wrap.
    std::size_t n = s.size();
    while (n && s[n - 1] == ' ') --n;
    benchmark::DoNotOptimize(n);
  }
  done(state);
}

}  // namespace

BENCHMARK(BM_index)->Apply(sizes);
BENCHMARK(BM_index_string_view)->Apply(sizes);
BENCHMARK(BM_index_plain_loop)->Apply(sizes);
BENCHMARK(BM_scan)->Apply(sizes);
BENCHMARK(BM_scan_string_view)->Apply(sizes);
BENCHMARK(BM_scan_plain_loop)->Apply(sizes);
BENCHMARK(BM_len_trim)->Apply(sizes);
BENCHMARK(BM_len_trim_string_view)->Apply(sizes);
BENCHMARK(BM_len_trim_plain_loop)->Apply(sizes);

BENCHMARK_MAIN();

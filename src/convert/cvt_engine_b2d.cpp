// Binary-to-decimal engines for binary32, binary64 and binary128.
//
// Every result is the exact value rounded once, in the requested mode. The
// common case (nearest, ties to even, binary32/64) is served by std::to_chars,
// which is exact; everything else goes through an exact big-integer quotient
// floor(|x| * 10^s) with the class of its remainder.
#include <charconv>
#include <cstring>

#include "convert/cvt_engine.h"
#include "convert/cvt_engine_bigint.h"

extern "C" const std::uint64_t cvt_pow10_u64[20] = {
    1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull, 100000000ull,
    1000000000ull, 10000000000ull, 100000000000ull, 1000000000000ull, 10000000000000ull,
    100000000000000ull, 1000000000000000ull, 10000000000000000ull, 100000000000000000ull,
    1000000000000000000ull, 10000000000000000000ull};

namespace zrt::cvt {
namespace {

// Enough for floor(x * 10^s) of any binary128 value with up to 40 digits:
// 113 + log2(5^5010) bits, or 2^16384 against 5^4935.
constexpr int kB2DLimbs = 200;
using BigB = Big<kB2DLimbs>;

// A value in a width-neutral form: |x| = m * 2^e2.
struct Unpacked {
    bool sign;
    int cls;        // cvt_value_class without sign (NaN kinds resolved later)
    bool quiet;     // NaN kind
    u128 m;         // significand (normal: with the hidden bit)
    int e2;
    int precision;  // significand bits of the width (24, 53, 113)
};

Unpacked unpack_s(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, 4);
    Unpacked u{};
    u.sign = b >> 31;
    u.precision = 24;
    int be = (b >> 23) & 0xFF;
    std::uint32_t f = b & 0x7FFFFF;
    if (be == 0xFF) {
        u.cls = f ? CVT_CLASS_NAN : CVT_CLASS_INFINITY;
        u.quiet = (f >> 22) & 1;
    } else if (be == 0) {
        u.cls = f ? CVT_CLASS_SUBNORMAL : CVT_CLASS_ZERO;
        u.m = f;
        u.e2 = -149;
    } else {
        u.cls = CVT_CLASS_NORMAL;
        u.m = f | (1u << 23);
        u.e2 = be - 150;
    }
    return u;
}

Unpacked unpack_t(double v) {
    u64 b;
    std::memcpy(&b, &v, 8);
    Unpacked u{};
    u.sign = b >> 63;
    u.precision = 53;
    int be = int((b >> 52) & 0x7FF);
    u64 f = b & ((u64(1) << 52) - 1);
    if (be == 0x7FF) {
        u.cls = f ? CVT_CLASS_NAN : CVT_CLASS_INFINITY;
        u.quiet = (f >> 51) & 1;
    } else if (be == 0) {
        u.cls = f ? CVT_CLASS_SUBNORMAL : CVT_CLASS_ZERO;
        u.m = f;
        u.e2 = -1074;
    } else {
        u.cls = CVT_CLASS_NORMAL;
        u.m = f | (u64(1) << 52);
        u.e2 = be - 1075;
    }
    return u;
}

Unpacked unpack_x(const cvt_binary128* v) {
    Unpacked u{};
    u64 hi = v->hi, lo = v->lo;
    u.sign = hi >> 63;
    u.precision = 113;
    int be = int((hi >> 48) & 0x7FFF);
    u128 f = (u128(hi & ((u64(1) << 48) - 1)) << 64) | lo;
    if (be == 0x7FFF) {
        u.cls = f ? CVT_CLASS_NAN : CVT_CLASS_INFINITY;
        u.quiet = (hi >> 47) & 1;
    } else if (be == 0) {
        u.cls = f ? CVT_CLASS_SUBNORMAL : CVT_CLASS_ZERO;
        u.m = f;
        u.e2 = -16494;
    } else {
        u.cls = CVT_CLASS_NORMAL;
        u.m = f | (u128(1) << 112);
        u.e2 = be - 16495;
    }
    return u;
}

int bitlen128(u128 v) {
    u64 hi = u64(v >> 64);
    if (hi) return 128 - clz64(hi);
    return 64 - clz64(u64(v));
}

// floor(log10 2^lg) for |lg| < 2^20.
int floor_log10_pow2(int lg) {
    return int((__int128(lg) * 0x4D104D427DE7FBCCLL) >> 64);
}

// q = floor(m * 2^e2 * 10^s), with the class of the discarded fraction:
// 0 exact, 1 below one half, 2 exactly one half, 3 above one half.
struct Scaled {
    u64 q[4];
    int qn;
    int rem;
};

void scale_floor(u128 m, int e2, int s, Scaled& out) {
    BigB a;
    a.set_u128(m);
    int b = e2 + s;  // binary exponent left after 10^s = 5^s * 2^s
    out.q[0] = out.q[1] = out.q[2] = out.q[3] = 0;
    if (s >= 0) {
        a.mul_pow5(s);
        if (b >= 0) {
            a.shl(b);
            out.rem = 0;
        } else {
            out.rem = a.low_class(-b);
            a.shr(-b);
        }
        out.qn = a.n;
        for (int i = 0; i < a.n && i < 4; ++i) out.q[i] = a.d[i];
        return;
    }
    int t = -s;
    int lost = 0;
    int u = 0;
    if (b >= 0) {
        a.shl(b);
    } else {
        u = -b;
        lost = a.low_class(u);
        a.shr(u);
    }
    BigB den;
    den.set_u64(1);
    den.mul_pow5(t);
    out.qn = divmod(a, den, out.q, 4);
    // a now holds r2 = (floor(num / 2^u)) mod 5^t.
    int c = compare_twice(a, den);  // 2 r2 vs 5^t (never equal: 5^t is odd)
    if (c > 0) {
        out.rem = 3;
    } else if (a.is_zero()) {
        out.rem = lost == 0 ? 0 : 1;
    } else {
        // 2 r2 < 5^t: the remainder reaches one half only when 2 r2 + 1 == 5^t.
        BigB r2;
        r2.n = a.n;
        for (int i = 0; i < a.n; ++i) r2.d[i] = a.d[i];
        r2.shl(1);
        r2.mul_add(1, 1);
        if (compare(r2, den) == 0 && u > 0) {
            out.rem = lost == 3 ? 3 : lost == 2 ? 2 : 1;
        } else {
            out.rem = 1;
        }
    }
}

// Writes the decimal digits of q (q < 10^count) as exactly `count` characters;
// returns false when q needs more than `count` digits.
bool q_to_digits(const Scaled& sc, int count, char* out) {
    u64 q2 = sc.q[2], q1 = sc.q[1], q0 = sc.q[0];
    if (sc.q[3]) return false;
    // Peel base-10^19 chunks.
    u64 chunks[3];
    int nch = 0;
    constexpr u64 P19 = 10000000000000000000ull;
    while (nch < 3) {
        u128 r = q2;
        u64 n2 = u64(r / P19);
        r = ((r % P19) << 64) | q1;
        u64 n1 = u64(r / P19);
        r = ((r % P19) << 64) | q0;
        u64 n0 = u64(r / P19);
        chunks[nch++] = u64(r % P19);
        q2 = n2; q1 = n1; q0 = n0;
        if (!q2 && !q1 && !q0) break;
    }
    if (q2 || q1 || q0) return false;
    char tmp[64];
    int len = 0;
    for (int i = nch - 1; i >= 0; --i) {
        char c19[19];
        u64 v = chunks[i];
        for (int j = 18; j >= 0; --j) { c19[j] = char('0' + v % 10); v /= 10; }
        std::memcpy(tmp + len, c19, 19);
        len += 19;
    }
    int lead = 0;
    while (lead < len - 1 && tmp[lead] == '0') ++lead;
    int sig = len - lead;
    if (tmp[lead] == '0') sig = 0;
    if (sig > count) return false;
    int pad = count - sig;
    for (int i = 0; i < pad; ++i) out[i] = '0';
    std::memcpy(out + pad, tmp + lead, size_t(sig));
    return true;
}

struct Request {
    int digit_limit;
    int fraction_digits;
    cvt_engine_flags flags;
    bool fixed;
    bool nopad;
    bool upper;
    bool kinds;
    bool hex;
    int mode;
    std::uint16_t mask;
};

struct Output {
    int first;
    int end;
    int dexp;
    int status;
};

void write_zero_digits(const Request& rq, char* buf, Output& o) {
    int n;
    if (rq.nopad) n = 1;
    else if (rq.fixed) {
        if (rq.fraction_digits < 0) n = 1;
        else {
            long long want = (long long)rq.fraction_digits + 1;
            n = want < rq.digit_limit ? int(want) : rq.digit_limit;
        }
    } else n = rq.digit_limit;
    if (n < 1) n = 1;
    std::memset(buf, '0', size_t(n));
    buf[n] = 0;
    o.first = 0;
    o.end = n;
    o.dexp = 1;
    o.status = CVT_ENGINE_ALL_ZERO;
}

// Finishes a digit string: digits at [first, first + count) already written,
// padding to `total` digits, trailing-zero removal, NUL and status.
void finish_digits(const Request& rq, char* buf, int first, int count, int total, Output& o) {
    if (total < count) total = count;
    for (int i = count; i < total; ++i) buf[first + i] = '0';
    int n = total;
    if (rq.nopad) {
        while (n > 1 && buf[first + n - 1] == '0') --n;
    }
    buf[first + n] = 0;
    o.first = first;
    o.end = first + n;
    bool allzero = true;
    for (int i = 0; i < n; ++i)
        if (buf[first + i] != '0') { allzero = false; break; }
    o.status = allzero ? CVT_ENGINE_ALL_ZERO : 0;
}

// Digit count D and forced zeros Z for a value whose digits before the point
// number E. Returns false when the fixed form leaves no digit position (R < 1).
struct Counts {
    long long D;
    long long N;  // digits computed
    long long R;
};

Counts counts_for(const Request& rq, long long E) {
    Counts c{};
    if (!rq.fixed) {
        c.D = rq.digit_limit;
        c.R = c.D;
        c.N = c.D < CVT_MAX_SIGNIFICANT_DIGITS ? c.D : CVT_MAX_SIGNIFICANT_DIGITS;
        return c;
    }
    long long F = rq.fraction_digits;
    c.R = E + F;
    long long Z, D;
    if (F < 0) { Z = -F; D = E; } else { Z = 0; D = c.R; }
    if (D > rq.digit_limit) {
        long long excess = D - rq.digit_limit;
        Z = Z - excess > 0 ? Z - excess : 0;
        D = rq.digit_limit;
    }
    c.D = D;
    long long N = D - Z;
    if (N > CVT_MAX_SIGNIFICANT_DIGITS) N = CVT_MAX_SIGNIFICANT_DIGITS;
    if (N < 0) N = 0;
    c.N = N;
    return c;
}

// Fixed form below the last wanted position (R < 1), exact E given.
void below_last_position(const Request& rq, const Unpacked& u, long long E, long long R, char* buf, Output& o) {
    int mode = rq.mode & 7;
    bool nearest = mode == 0 || mode == 6 || mode == 7;
    if (mode == 1 || (nearest && R < 0)) { write_zero_digits(rq, buf, o); return; }
    if (!nearest) {
        if (cvt_round_up(rq.mask, u.sign, true, false, false)) {
            buf[0] = '1';
            buf[1] = 0;
            o.first = 0;
            o.end = 1;
            o.dexp = int(1 - (long long)rq.fraction_digits);
            o.status = 0;
        } else {
            write_zero_digits(rq, buf, o);
        }
        return;
    }
    // Nearest with R == 0: the value against one half unit of the last position.
    Scaled sc;
    scale_floor(u.m, u.e2, int(-E), sc);  // q == 0, rem says where x stands against 0.5 * 10^E
    bool round = sc.rem >= 2, sticky = sc.rem == 1 || sc.rem == 3;
    if (cvt_round_up(rq.mask, u.sign, sticky, false, round)) {
        Counts c = counts_for(rq, E);
        long long D = c.D + 1;
        if (D > rq.digit_limit) D = rq.digit_limit;
        if (D < 1) D = 1;
        buf[0] = '1';
        finish_digits(rq, buf, 0, 1, int(D), o);
        o.dexp = int(E + 1);
    } else {
        write_zero_digits(rq, buf, o);
    }
}

// Rounds the N digits at buf[1..N] by the increment rule and lays out the result.
void round_and_finish(const Request& rq, const Unpacked& u, long long E, const Counts& c, int rem, char* buf,
                      Output& o) {
    int N = int(c.N);
    bool round = rem >= 2, sticky = rem == 1 || rem == 3;
    bool odd = N > 0 && ((buf[N] - '0') & 1);
    long long D = c.D;
    if (cvt_round_up(rq.mask, u.sign, sticky, odd, round)) {
        int i = N;
        while (i >= 1 && buf[i] == '9') --i;
        if (i >= 1) {
            buf[i] = char(buf[i] + 1);
            for (int j = i + 1; j <= N; ++j) buf[j] = '0';
            finish_digits(rq, buf, 1, N, int(D), o);
            o.dexp = int(E);
            return;
        }
        // Carry out of the first digit.
        buf[0] = '1';
        if (rq.fixed && D + 1 <= rq.digit_limit) D = D + 1;
        if (D < 1) D = 1;
        finish_digits(rq, buf, 0, 1, int(D), o);
        o.dexp = int(E + 1);
        return;
    }
    if (N == 0) { write_zero_digits(rq, buf, o); return; }
    finish_digits(rq, buf, 1, N, int(D), o);
    o.dexp = int(E);
}

// Exact decimal path for any width and mode.
void decimal_exact(const Request& rq, const Unpacked& u, char* buf, Output& o) {
    int lg = bitlen128(u.m) - 1 + u.e2;
    long long E = floor_log10_pow2(lg) + 1;  // true E is E or E + 1
    Scaled sc;
    if (rq.fixed) {
        scale_floor(u.m, u.e2, int(-E), sc);
        if (sc.qn) ++E;  // |x| >= 10^E
        Counts c = counts_for(rq, E);
        if (c.R < 1) { below_last_position(rq, u, E, c.R, buf, o); return; }
        scale_floor(u.m, u.e2, int(c.N - E), sc);
        q_to_digits(sc, int(c.N), buf + 1);
        round_and_finish(rq, u, E, c, sc.rem, buf, o);
        return;
    }
    Counts c = counts_for(rq, E);
    scale_floor(u.m, u.e2, int(c.N - E), sc);
    if (!q_to_digits(sc, int(c.N), buf + 1)) {
        ++E;
        scale_floor(u.m, u.e2, int(c.N - E), sc);
        q_to_digits(sc, int(c.N), buf + 1);
    }
    round_and_finish(rq, u, E, c, sc.rem, buf, o);
}

// |x| >= 10^j, exactly.
bool at_least_pow10(const Unpacked& u, long long j) {
    Scaled sc;
    scale_floor(u.m, u.e2, int(-j), sc);
    return sc.qn != 0;
}

constexpr double kExactPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Nearest-even binary32/64 through std::to_chars (exact).
void decimal_to_chars(const Request& rq, const Unpacked& u, double ax, char* buf, Output& o) {
    int lg = bitlen128(u.m) - 1 + u.e2;
    long long E;
    if (rq.fixed) {
        E = floor_log10_pow2(lg) + 1;
        if (E >= 0 && E <= 22) {
            if (ax >= kExactPow10[E]) ++E;
        } else if (at_least_pow10(u, E)) {
            ++E;
        }
        Counts c = counts_for(rq, E);
        if (c.R < 1) { below_last_position(rq, u, E, c.R, buf, o); return; }
        char tmp[64];
        int N = int(c.N);
        auto r = std::to_chars(tmp, tmp + sizeof tmp, ax, std::chars_format::scientific, N - 1);
        // tmp: d[.ddd]e[+-]xx
        char* p = tmp;
        buf[1] = *p++;
        int k = 1;
        if (p < r.ptr && *p == '.') {
            ++p;
            while (p < r.ptr && *p != 'e') buf[1 + k++] = *p++;
        }
        ++p;  // 'e'
        int x = 0;
        bool neg = *p == '-';
        ++p;
        while (p < r.ptr) x = x * 10 + (*p++ - '0');
        if (neg) x = -x;
        if (x + 1 == E) {
            finish_digits(rq, buf, 1, N, int(c.D), o);
            o.dexp = int(E);
        } else {
            // Rounding carried into a new decade: the digits are 1000...
            long long D = c.D + 1 <= rq.digit_limit ? c.D + 1 : c.D;
            buf[0] = '1';
            finish_digits(rq, buf, 0, 1, int(D), o);
            o.dexp = int(E + 1);
        }
        return;
    }
    Counts c = counts_for(rq, 0);
    int N = int(c.N);
    char tmp[64];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, ax, std::chars_format::scientific, N - 1);
    char* p = tmp;
    buf[1] = *p++;
    int k = 1;
    bool ones = buf[1] == '1';
    if (p < r.ptr && *p == '.') {
        ++p;
        while (p < r.ptr && *p != 'e') {
            if (*p != '0') ones = false;
            buf[1 + k++] = *p++;
        }
    }
    ++p;
    int x = 0;
    bool neg = *p == '-';
    ++p;
    while (p < r.ptr) x = x * 10 + (*p++ - '0');
    if (neg) x = -x;
    if (ones && !(x >= 0 && x <= 22 ? ax >= kExactPow10[x] : at_least_pow10(u, x))) {
        // 0.999.. rounded up to 1.000..: a carry out of the first digit.
        buf[0] = '1';
        finish_digits(rq, buf, 0, 1, int(c.D), o);
        o.dexp = x + 1;
        return;
    }
    finish_digits(rq, buf, 1, N, int(c.D), o);
    o.dexp = x + 1;
}

// Hexadecimal significand digits.
void hexadecimal(const Request& rq, const Unpacked& u, char* buf, Output& o) {
    const char* letters = rq.upper ? "0123456789ABCDEF" : "0123456789abcdef";
    int bl = bitlen128(u.m);
    int ub = bl - 1 + u.e2;
    // Bits of the significand, leading one at bit 127.
    u128 sig = u.m << (128 - bl);
    long long E;  // hexadecimal digits before the point
    int lead_bits;  // bits of the significand in the first digit
    if (rq.fixed) {
        // 0.Hhhh x 16^E with H the nonzero leading digit.
        E = ub >= 0 ? ub / 4 + 1 : -((-ub - 1) / 4);
        lead_bits = int(ub - 4 * (E - 1)) + 1;  // 1..4
    } else {
        E = 0;
        lead_bits = 1;
    }
    Counts c = counts_for(rq, E);
    if (rq.fixed && c.R < 1) {
        int mode = rq.mode & 7;
        bool nearest = mode == 0 || mode == 6 || mode == 7;
        if (mode == 1 || (nearest && c.R < 0)) { write_zero_digits(rq, buf, o); return; }
        if (!nearest) {
            if (cvt_round_up(rq.mask, u.sign, true, false, false)) {
                buf[0] = '1';
                buf[1] = 0;
                o.first = 0;
                o.end = 1;
                o.dexp = int(4 * (1 - (long long)rq.fraction_digits));
                o.status = 0;
            } else {
                write_zero_digits(rq, buf, o);
            }
            return;
        }
        // R == 0: the value against half of 16^E.
        bool round = (sig >> 127) && lead_bits == 4;
        bool sticky = lead_bits == 4 ? (sig << 1) != 0 : true;
        if (lead_bits < 4) round = false;
        if (cvt_round_up(rq.mask, u.sign, sticky, false, round)) {
            long long D = c.D + 1 <= rq.digit_limit ? c.D + 1 : c.D;
            if (D < 1) D = 1;
            buf[0] = '1';
            finish_digits(rq, buf, 0, 1, int(D), o);
            o.dexp = int(4 * (E + 1));
        } else {
            write_zero_digits(rq, buf, o);
        }
        return;
    }
    int N = int(c.N);
    // Digit i (0-based) covers bits: the first takes lead_bits, later ones 4 each.
    int consumed = 0;
    for (int i = 0; i < N; ++i) {
        int w = i == 0 ? lead_bits : 4;
        unsigned dgt = 0;
        if (consumed < 128) {
            u128 rest = sig << consumed;
            dgt = unsigned(rest >> (128 - w));
        }
        consumed += w;
        buf[1 + i] = letters[dgt];
    }
    bool round = false, sticky = false;
    if (consumed < 128) {
        u128 rest = sig << consumed;
        round = rest >> 127;
        sticky = (rest << 1) != 0;
    }
    long long D = c.D;
    auto val = [&](char ch) { return ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10; };
    bool odd = N > 0 && (val(buf[N]) & 1);
    int exp4 = rq.fixed ? int(4 * E) : ub + 4;
    if (cvt_round_up(rq.mask, u.sign, sticky, odd, round)) {
        int i = N;
        while (i >= 1 && val(buf[i]) == 15) { buf[i] = '0'; --i; }
        if (i >= 1) {
            buf[i] = letters[val(buf[i]) + 1];
            finish_digits(rq, buf, 1, N, int(D), o);
            o.dexp = exp4;
            return;
        }
        buf[0] = '1';
        if (rq.fixed && D + 1 <= rq.digit_limit) D = D + 1;
        if (D < 1) D = 1;
        finish_digits(rq, buf, 0, 1, int(D), o);
        o.dexp = exp4 + 4;
        return;
    }
    if (N == 0) { write_zero_digits(rq, buf, o); return; }
    finish_digits(rq, buf, 1, N, int(D), o);
    o.dexp = exp4;
}

void spell(const Request& rq, const char* word, int cap, char* buf, Output& o) {
    int n = int(std::strlen(word));
    if (n > cap - 1) n = cap - 1;  // never past the stated buffer size
    if (n < 0) n = 0;
    for (int i = 0; i < n; ++i) {
        char ch = word[i];
        if (rq.kinds) ch = rq.upper ? char(ch & ~0x20) : char(ch | 0x20);
        buf[i] = ch;
    }
    buf[n] = 0;
    o.first = 0;
    o.end = n;
    o.dexp = n;
    o.status = 0;
}

char* engine(const Unpacked& u, double ax, int digit_limit, int fraction_digits, cvt_engine_flags flags, char* buffer,
             std::int32_t* first, std::int32_t* end, std::int32_t* dexp, std::int32_t* cls, std::int32_t* status) {
    Output o{};
    if (digit_limit < 1) {
        buffer[0] = '0';
        buffer[1] = 0;
        if (first) *first = 0;
        if (end) *end = 1;
        *dexp = 1;
        if (status) *status = CVT_ENGINE_ALL_ZERO;
        return buffer;
    }
    Request rq{};
    rq.digit_limit = digit_limit;
    rq.fraction_digits = fraction_digits;
    rq.flags = flags;
    bool valid = flags & CVT_OPTIONS_VALID;
    rq.fixed = flags & CVT_B2D_FIXED;
    rq.nopad = flags & CVT_B2D_NO_PAD;
    rq.hex = valid && (flags & CVT_B2D_HEX);
    rq.upper = valid && (flags & CVT_B2D_UPPER);
    rq.kinds = valid && (flags & CVT_B2D_NAN_KINDS);
    rq.mode = (valid || (flags & (1u << CVT_ROUND_SHIFT))) ? int((flags >> CVT_ROUND_SHIFT) & 7) : 0;
    rq.mask = cvt_round_mask_of(rq.mode);
    int cap = digit_limit + 2 < 9 ? digit_limit + 2 : 9;

    int c = u.cls;
    if (c == CVT_CLASS_INFINITY) {
        spell(rq, "Infinity", cap, buffer, o);
        if (flags & CVT_B2D_SPECIAL_STATUS) o.status = CVT_ENGINE_INFINITY;
    } else if (c == CVT_CLASS_NAN) {
        if (rq.kinds) c = u.quiet ? CVT_CLASS_QUIET_NAN : CVT_CLASS_SIGNALING_NAN;
        spell(rq, "NaN", cap, buffer, o);
        if (flags & CVT_B2D_SPECIAL_STATUS) o.status = CVT_ENGINE_NAN;
    } else if (c == CVT_CLASS_ZERO || (c == CVT_CLASS_SUBNORMAL && (flags & CVT_B2D_SUBNORMAL_ZERO))) {
        write_zero_digits(rq, buffer, o);
    } else if (rq.hex) {
        hexadecimal(rq, u, buffer, o);
    } else if (rq.mode == 0 && u.precision <= 53) {
        decimal_to_chars(rq, u, ax, buffer, o);
    } else {
        decimal_exact(rq, u, buffer, o);
    }
    if (o.end > 0 && o.status == 0) {
        bool allzero = true;
        for (int i = o.first; i < o.end; ++i)
            if (buffer[i] != '0') { allzero = false; break; }
        if (allzero) o.status = CVT_ENGINE_ALL_ZERO;
    }
    if (first) *first = o.first;
    if (end) *end = o.end;
    *dexp = o.dexp;
    if (cls) *cls = u.sign ? -c : c;
    if (status) *status = o.status;
    return buffer + o.first;
}

}  // namespace
}  // namespace zrt::cvt

using namespace zrt::cvt;

extern "C" char* cvt__binary_to_decimal_s(float value, std::int32_t digit_limit, std::int32_t fraction_digits,
                                          cvt_engine_flags flags, char* buffer, std::int32_t* first,
                                          std::int32_t* end, std::int32_t* decimal_exponent,
                                          std::int32_t* value_class, std::int32_t* status) {
    Unpacked u = unpack_s(value);
    double ax = value < 0 ? -double(value) : double(value);
    return engine(u, ax, digit_limit, fraction_digits, flags, buffer, first, end, decimal_exponent, value_class,
                  status);
}

extern "C" char* cvt__binary_to_decimal_t(double value, std::int32_t digit_limit, std::int32_t fraction_digits,
                                          cvt_engine_flags flags, char* buffer, std::int32_t* first,
                                          std::int32_t* end, std::int32_t* decimal_exponent,
                                          std::int32_t* value_class, std::int32_t* status) {
    Unpacked u = unpack_t(value);
    double ax = value < 0 ? -value : value;
    return engine(u, ax, digit_limit, fraction_digits, flags, buffer, first, end, decimal_exponent, value_class,
                  status);
}

extern "C" char* cvt__binary_to_decimal_x(const cvt_binary128* value, std::int32_t digit_limit,
                                          std::int32_t fraction_digits, cvt_engine_flags flags, char* buffer,
                                          std::int32_t* first, std::int32_t* end, std::int32_t* decimal_exponent,
                                          std::int32_t* value_class, std::int32_t* status) {
    Unpacked u = unpack_x(value);
    return engine(u, 0.0, digit_limit, fraction_digits, flags, buffer, first, end, decimal_exponent, value_class,
                  status);
}

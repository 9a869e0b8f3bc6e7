// Floating-point control, structured exceptions and console events.
#pragma once

#include <cstdint>

extern "C" {
// Trap counters in this order: underflow, overflow, divide-by-zero, invalid, inexact.
extern std::uint32_t for__fpe_trap_counts[5];
}

namespace zrt {
// The console control handler; 0 when the event is not handled.
int console_ctrl_event(std::uint32_t event);
// Routes structured exceptions that nothing else handles to the exception filter.
void install_exception_filter();
}  // namespace zrt

namespace zrt::fpe {
constexpr std::uint32_t trap_underflow = 0x1, trap_overflow = 0x2, trap_divide = 0x4,
                        trap_invalid = 0x8, trap_inexact = 0x10, flush_to_zero = 0x10000;
constexpr std::uint32_t report_overflow = 0x100, report_underflow = 0x200, report_divide = 0x400,
                        report_invalid = 0x800, report_inexact = 0x1000;
enum counter { count_underflow, count_overflow, count_divide, count_invalid, count_inexact };

// The word's trap and flush bits as a control register shows them, and back.
std::uint32_t word_from_mxcsr(std::uint32_t mxcsr);
std::uint32_t mxcsr_for_word(std::uint32_t mxcsr, std::uint32_t word);
std::uint16_t x87_for_word(std::uint16_t control, std::uint32_t word);
std::uint32_t read_mxcsr();
void write_mxcsr(std::uint32_t mxcsr);
std::uint16_t read_x87();
// The x87 status word; its low 6 bits are the x87 exception flags.
std::uint16_t read_x87_status();
void write_x87(std::uint16_t control);
// Test hook: nothing in this library counts traps but the underflow dismissal.
void set_trap_counts(const std::uint32_t counts[5]);
}  // namespace zrt::fpe

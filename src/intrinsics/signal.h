#pragma once

extern "C" {
using for_signal_handler = void (*)(int);
for_signal_handler for__signal(int number, for_signal_handler handler);
}

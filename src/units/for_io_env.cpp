// I/O defaults taken from the environment at start-up.
#include "units/units.h"

extern "C" void for__init_io_env_defaults() {}

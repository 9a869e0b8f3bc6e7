// Unit-table services that start-up and the end of run call.
#pragma once

#include <cstdint>

extern "C" {

// One slot of the unit table: a lock word, cleared at start-up, and the first block.
struct for_unit_slot {
  std::uint32_t lock;
  std::uint32_t reserved;
  void* first;
};

// One bucket of the open-file registry: its chain head, then its lock word.
struct for_open_file_bucket {
  void* head;
  std::uint32_t lock;
  std::uint32_t reserved;
};

constexpr int for_unit_direct_slots = 106;  // units -6 to 99
constexpr int for_unit_hash_slots = 521;

extern for_open_file_bucket for__open_file_table[for_unit_hash_slots];
extern for_unit_slot for__unit_table[for_unit_hash_slots];
extern for_unit_slot for__unit_direct[for_unit_direct_slots];

void for__init_preconnected_units();
void for__aio_init_once();
void for__init_io_env_defaults();
}

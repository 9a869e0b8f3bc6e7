// The statement object: the words of the running data-transfer statement.  The unit block
// keeps what lasts between statements (connection, buffer, positions) and reaches the
// running statement through for_lub::stmt; the statement start sets its words up and every
// layer of the statement reads them from here.
#pragma once

#include <cstdint>

#include "zorbelrt/iocb.h"

extern "C" {

struct for_stmt {
  for_iocb* iocb;              // control block of the running statement
  char* iomsg;                 // IOMSG= variable of the running statement
  std::uint64_t iomsg_length;  // 0: no IOMSG= variable
  void* item_data;             // the item moved straight between file and storage
  std::uint64_t item_data_len;
  void* size_var;  // SIZE= variable
  std::uint64_t size_count;
  void* nml_designators;  // designator list of namelist input
  std::uint64_t nml_designator_capacity;
  void* child_save_first;  // chain of saved child-transfer states
  void* child_save_last;
  std::int32_t empty_item_pending;  // formatted output: an empty item waits for its record
  std::int32_t reversion_done;
  std::int32_t list_ended_at_reversion;
  std::uint8_t xfer_flags;      // marks of the transfer layers (zrt::lub::xfer_*)
  std::uint8_t fmt_stmt_flags;  // marks of the formatted transfers (zrt::lub::fstmt_*)
  std::uint8_t size_var_type;
  std::uint8_t marks;  // zrt::lub::smark_*
  // The formatted WRITE's conversion of a lone data edit descriptor, kept from statement to
  // statement (zrt::fmt::kept_plan, format/fmt_write.h); all zero: none.
  alignas(8) unsigned char kept_plan[64];
};

}  // extern "C"

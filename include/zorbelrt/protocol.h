/* How compiled code calls the library: the program's start and end, the rules every I/O
   statement follows, one commented call sequence per statement kind, and the layout of a
   namelist group.  This header declares nothing; the entries are in the headers it names.
   examples/ holds four small programs built from these sequences (and run as tests).

   ---- Building a program against the library ----------------------------------------------

   The headers are C and C++: include "zorbelrt/zorbelrt.h" (or the headers you need) with
   include/ on the include path, and link the shared library:
     Linux:    libzorbelrt.so, e.g.  c++ -std=c++20 -I include prog.cpp
                                        -L build/dev/bin -lzorbelrt -Wl,-rpath,build/dev/bin
     Windows:  libzorbelrt.dll through its import library libzorbelrt.dll.a (mingw-w64:
               -L build/mingw/bin -lzorbelrt); the DLL goes beside the program.
   In this tree's CMake: target_link_libraries(prog PRIVATE zorbelrt), as examples/ does.
   Code that links the static archive instead defines ZRT_STATIC_LINK (config.h).

   ---- Start and end (core.h, termination.h) -----------------------------------------------

   The library initialises itself when it is loaded.  The compiled main program then calls
       for_rtl_init_(0, 0);
   The two 64-bit values are the compiler's own and opaque here: they are handed on to the
   coarray library when that is loaded and they are not both zero; other programs pass 0, 0.
   The main program's last call is
       int32_t status = for_rtl_finish_();
   which closes every connected unit (writing out what is buffered) and returns the exit
   status word; the process is not ended there.  STOP, ERROR STOP and for_exit end the
   process themselves (termination.h, core.h).

   ---- Rules every I/O statement follows ---------------------------------------------------

   - The control block: each statement uses one for_iocb (iocb.h) of the caller's memory,
     zeroed before the statement's first call and passed to every call of the statement.
   - The flags word (for_stmt_flags, iocb.h): standard-conforming code passes FOR_SF_STANDARD
     on every statement (OPEN included), plus the bits of its specifiers:
       ERR=                 FOR_SF_ERR
       END=                 FOR_SF_END
       EOR=                 FOR_SF_EOR
       IOSTAT=              FOR_SF_ERR | FOR_SF_END | FOR_SF_EOR (all three, even when the
                            statement has no END= or EOR=: that is what makes end of file
                            and end of record come back as -1 and -2)
       IOMSG=               FOR_SF_IOMSG, and the variable in the keyword list
       any keyword list     FOR_SF_WITH_KEYWORDS
     OPEN, CLOSE and INQUIRE read only FOR_SF_ERR of these, and take their specifier list
     without FOR_SF_WITH_KEYWORDS.
   - Units: a number (5 and 6 start connected to standard input and output), -1 for PRINT,
     -4 for READ without a unit (READ *), -2 TYPE, -3 ACCEPT.  Internal files take no unit:
     the internal file is the first item.
   - Items (iocb.h): the entry call carries the first items, each _xmit call the next; the
     item string of every call ends with FOR_TYPE_END_CALL, the last one with
     FOR_TYPE_END_LIST.  A short list goes whole in the entry call.
   - Results of an entry and of _xmit: 0, or the statement's result: a positive message
     number (the IOSTAT value), -1 end of file, -2 end of record.  After a nonzero result
     the statement is over: make no further _xmit call.  An error whose bit is not set in
     the flags word does not return: the library writes "forrtl: severe (N): ..." to
     standard error and ends the program with exit status N.
   - IOMSG=: on an error or end condition the variable receives the message text, padded
     with blanks to its length (or cut); otherwise it is left alone.
   - Texts are an address and a length, never NUL-terminated.  LOGICAL values: -1 is
     .TRUE. (1 with FOR_SF_LOGICAL_ONE), 0 .FALSE.
   - Run-time formats: with FOR_SF_FMT_TEXT the format argument is the address of a pair
       struct { int32_t length; const char* text; }   e.g. {12, "(A6,I5,F8.3)"}
     without it, the address of a compiled format (fmt.h).

   ---- OPEN (units.h) ----------------------------------------------------------------------

     OPEN(10, FILE='data.txt', STATUS='REPLACE', ACTION='WRITE', IOSTAT=ios)

       list:   {56, 4, FOR_SPEC_FILE, 0}    {56, 4, FOR_SPEC_STATUS, 0}
               {56, 4, FOR_SPEC_ACTION, 0}  {FOR_TYPE_END_LIST, 0, 0, 0}
       values: 8, "data.txt", 7, "REPLACE", 5, "WRITE"     (length, address pairs)
       ios = for_open(&iocb, 10, FOR_SF_STANDARD | FOR_SF_ERR, list, values);

   Character values are matched case-blind with trailing blanks ignored.  Numbers go as
   {FOR_TYPE_INT8, 1, code, 0} with the number in its value slot (RECL=); NEWUNIT= as
   {FOR_TYPE_INT4, 3, FOR_SPEC_NEWUNIT, 0} with the variable's address (the unit argument
   is then ignored).  RECL= counts bytes for formatted files and 4-byte units for
   unformatted ones.  A unit used without OPEN is connected by its first statement to
   "fort.N" (FORTn in the environment names another file).

   ---- Formatted WRITE (fmt_write.h) -------------------------------------------------------

     WRITE(10, '(A6, I5, F8.3)') (NAME(I), N(I), X(I), I = 1, 3)

       fmt = {14, "(A6, I5, F8.3)"};
       first trip:  items {56, 4} {FOR_TYPE_INT4, 3} {FOR_TYPE_REAL8, 3}
                          {FOR_TYPE_END_CALL, 0}
                    slots 6, NAME(1), &N(1), &X(1)    (NAME(1): the address of its text)
       r = for_write_seq_fmt(&iocb, 10, FOR_SF_STANDARD | FOR_SF_FMT_TEXT, items, slots,
                             &fmt);
       second trip:         r = for_write_seq_fmt_xmit(&iocb, items2, slots2);   (if r == 0)
       last trip, its string ending with FOR_TYPE_END_LIST:
                            r = for_write_seq_fmt_xmit(&iocb, items3, slots3);

   The record is written when the list ends; format reversion and "/" start new records.
   Formatted READ (fmt_read.h) is the same with for_read_seq_fmt and its _xmit.

   ---- List-directed READ with IOSTAT=, END= and IOMSG= (listio.h) -------------------------

     READ(15, *, IOSTAT=ios, IOMSG=msg) N, X, WORD

       items:  {FOR_TYPE_INT4, 3} {FOR_TYPE_REAL4, 3} {56, 4} {FOR_TYPE_END_LIST, 0}
       slots:  &N, &X, 6, WORD
       kw:     {56, 4, FOR_KW_IOMSG, 0} {FOR_TYPE_END_LIST, 0, 0, 0}
       kw_values: sizeof msg, msg
       ios = for_read_seq_lis(&iocb, 15,
                              FOR_SF_STANDARD | FOR_SF_ERR | FOR_SF_END | FOR_SF_EOR |
                                  FOR_SF_IOMSG | FOR_SF_WITH_KEYWORDS,
                              items, slots, kw, kw_values);
       ios: 0; -1 at end of file; a message number for a bad value (59 "list-directed I/O
       syntax error"), with the values read before it stored.

     READ(15, *, END=100) K         flags FOR_SF_STANDARD | FOR_SF_END: -1 means go to 100
                                    (any error then ends the program)
     READ(LINE, *, IOSTAT=ios) A    for_read_int_lis(&iocb, flags, items, slots), with LINE
                                    as the first item: {56, 4} slots {length, address}

   The keyword list follows the item arguments of every READ and WRITE entry (after REC=
   and the format where there are); only IOMSG=, POS=, BLANK=, DECIMAL=, DELIM=, PAD=,
   ROUND= and SIGN= go there, at most once each and in that order.  List-directed WRITE
   and PRINT: for_write_seq_lis, for_write_int_lis, the same shape.

   ---- Namelist READ and WRITE (listio.h) --------------------------------------------------

     NAMELIST /RUN/ N, X, NAME          (INTEGER N; REAL(8) X(3); CHARACTER(5) NAME)
     READ(11, NML=RUN, IOSTAT=ios)

       items:  {56, 4} {56, 4} {FOR_TYPE_INT4, 3} {56, 4} {FOR_TYPE_REAL8, 6}
               {56, 4} {56, 4} {FOR_TYPE_END_LIST, 0}
       slots:  3, "RUN",  1, "N", &N,  1, "X", 24, X, 8,  4, "NAME", 5, NAME
       ios = for_read_seq_nml(&iocb, 11, FOR_SF_STANDARD | FOR_SF_ERR | FOR_SF_END |
                                             FOR_SF_EOR, items, slots);
     WRITE(11, NML=RUN): for_write_seq_nml(&iocb, 11, FOR_SF_STANDARD, items, slots)

   A namelist statement is one call with the whole group and no _xmit.  The group, as one
   item list:
     1. internal forms (for_read_int_nml, for_write_int_nml) only: the internal file;
     2. the group name, a CHARACTER item;
     3. per object, in the group's order: its name (a CHARACTER item) and its value item
        (any type and form: arrays as form 5, 6, 7 or 8);
     4. the end entry {FOR_TYPE_END_LIST, 0}.
   Names match input case-blind and are written upper-cased (FOR_SF_NML_EXACT: exactly, as
   given).  Input may name the objects in any order, with subscripts and substrings, and
   leaves the objects it does not name as they were; a name not in the group is error 19.
   Under FOR_SF_STANDARD a group may start in any column.

   ---- Unformatted WRITE and READ; stream and direct access (transfer.h) -------------------

     OPEN(12, FILE='seq.bin', FORM='UNFORMATTED')
     WRITE(12) N, X
       first call:  items {FOR_TYPE_INT4, 3} {FOR_TYPE_END_CALL, 0}, slots &N
                    r = for_write_seq(&iocb, 12, FOR_SF_STANDARD, items, slots);
       second call: items {FOR_TYPE_REAL8, 3} {FOR_TYPE_END_LIST, 0}, slots &X
                    r = for_write_seq_xmit(&iocb, items2, slots2);
   One statement writes one record, framed on the file by its 4-byte length before and
   after it; READ(12) takes the same arguments (for_read_seq and its _xmit).

     WRITE(13, POS=3) 'XY'   (OPEN with ACCESS='STREAM', FORM='UNFORMATTED': no frames)
       kw: {FOR_TYPE_INT8, 1, FOR_KW_POS, 0} {FOR_TYPE_END_LIST, 0, 0, 0}, kw_values: 3
       r = for_write_seq(&iocb, 13, FOR_SF_STANDARD | FOR_SF_WITH_KEYWORDS, items, slots,
                         kw, kw_values);

     WRITE(14, REC=3) I, J   (OPEN with ACCESS='DIRECT', RECL=2: 8-byte records)
       r = for_write_dir(&iocb, 14, FOR_SF_STANDARD, items, slots, 3, kw, kw_values);
   for_read_dir, for_write_dir and for_rewrite take the keyword list as fixed arguments:
   null, null when there is none.  Records are numbered from 1.

   ---- CLOSE with STATUS= (units.h) --------------------------------------------------------

     CLOSE(10, STATUS='DELETE', IOSTAT=ios)

       list:   {56, 4, FOR_SPEC_CLOSE_STATUS, 0} {FOR_TYPE_END_LIST, 0, 0, 0}
       values: 6, "DELETE"
       ios = for_close(&iocb, 10, FOR_SF_STANDARD | FOR_SF_ERR, list, values);

   CLOSE takes STATUS= and DISPOSE= under one code, FOR_SPEC_CLOSE_STATUS (FOR_SPEC_DISPOSE):
   KEEP, SAVE, DELETE, PRINT, SUBMIT, PRINT/DELETE, SUBMIT/DELETE; without it the
   disposition of the OPEN stays (a scratch file is deleted, other files are kept).  CLOSE
   without specifiers passes just the end entry.  Closing a unit that is not open does
   nothing (FOR_SF_CLOSE_WARN_NOT_OPEN: a warning).

   ---- REWIND, BACKSPACE, ENDFILE, FLUSH (positioning.h, transfer.h) -----------------------

     REWIND(12)    for_rewind(&iocb, 12, FOR_SF_STANDARD | FOR_SF_ERR, NULL, NULL)
                   (an IOMSG= variable goes in a keyword list, under FOR_SF_WITH_KEYWORDS)
*/
#ifndef ZORBELRT_PROTOCOL_H
#define ZORBELRT_PROTOCOL_H

#include "zorbelrt/iocb.h"

#endif

/* Console QQ routines: the keyboard, and the window routines of a windowed application,
   which in a console application report message 655 (severe). */
#ifndef ZORBELRT_CONSOLE_H
#define ZORBELRT_CONSOLE_H

#include <stdint.h>
#include "zorbelrt/config.h"

ZRT_BEGIN_C

/* The window-size record of SETWSIZEQQ and GETWSIZEQQ. */
typedef struct for_wsize_record {
  int16_t field[5];
} for_wsize_record;

/* The unit number that names the application's frame window. */
#define FOR_FRAME_WINDOW_UNIT (-2147483647 - 1)

/* One key, without echo and without waiting for a line end, at *result. */
ZRT_EXPORT void GETCHARQQ(char* result);
/* 1 when a keystroke is waiting, else 0; never blocks. */
ZRT_EXPORT int32_t PEEKCHARQQ(void);
/* One line of unit 5 without its line end, blank-padded to length; at most
   min(length, 127) characters are taken and the rest of a longer line stays unread.
   Returns the number of characters stored. */
ZRT_EXPORT int32_t GETSTRQQ(char* buffer, int32_t length);

ZRT_EXPORT int32_t FOCUSQQ(const int32_t* unit);
ZRT_EXPORT int32_t INQFOCUSQQ(int32_t* unit);
ZRT_EXPORT int32_t GETHANDLEQQ(const int32_t* unit);
ZRT_EXPORT int32_t GETUNITQQ(const int32_t* handle);
ZRT_EXPORT int32_t GETHWNDQQ(const int32_t* unit);
ZRT_EXPORT int32_t SETWSIZEQQ(const int32_t* unit, const for_wsize_record* record);
ZRT_EXPORT int32_t GETWSIZEQQ(const int32_t* unit, const int32_t* request,
                              for_wsize_record* record);

ZRT_EXPORT int32_t _KJdisplaycursor(void);
ZRT_EXPORT int32_t _kj_outtext(const char* text, int32_t length);
ZRT_EXPORT int32_t _KJclearscreen(void);
ZRT_EXPORT int32_t _KJscrolltextwindow(void);
ZRT_EXPORT int32_t _kj_gettextposition(void);
ZRT_EXPORT int32_t _kj_settextposition(void);

/* The windowed-console mode: 0, a console application (nothing in the library sets it).
   The stubs stand where a windowed application would call its window library; each
   reports message 655 (severe) and returns its value only when a user error handler lets
   the program go on. */
ZRT_DATA int32_t for__tessera_mode;
ZRT_EXPORT int64_t for__tessera_stub_m1(void);
ZRT_EXPORT int32_t for__tessera_stub_m1_i4(void);
ZRT_EXPORT int32_t for__tessera_stub_0(void);
ZRT_EXPORT int32_t for__tessera_stub(void);
ZRT_EXPORT int32_t for__tessera_stub_tail(void);
/* Before a raw keyboard read: unit 5 connected and a line owed on its console ended.
   0, or -1 with the failure in the last-error record. */
ZRT_EXPORT int32_t for__prepare_console_input(void);

ZRT_END_C

#endif

/* Export and calling-convention macros shared by every public header. */
#ifndef ZORBELRT_CONFIG_H
#define ZORBELRT_CONFIG_H

#if defined(_WIN32)
#define ZRT_EXPORT
#if defined(ZRT_BUILDING) || defined(ZRT_STATIC_LINK)
#define ZRT_DATA extern
#else
/* Functions can link through an import thunk without dllimport, but a variable that lives in a DLL
   needs it, so only ZRT_DATA carries the attribute. */
#define ZRT_DATA extern __declspec(dllimport)
#endif
#else
#define ZRT_EXPORT __attribute__((visibility("default")))
#define ZRT_DATA extern __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define ZRT_BEGIN_C extern "C" {
#define ZRT_END_C }
#else
#define ZRT_BEGIN_C
#define ZRT_END_C
#endif

#endif

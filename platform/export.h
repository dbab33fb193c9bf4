// Symbol visibility for libvantu: everything is hidden unless marked VANTU_EXPORT.
#ifndef VANTU_PLATFORM_EXPORT_H_
#define VANTU_PLATFORM_EXPORT_H_

#if defined(_WIN32)
#if defined(VANTU_BUILDING_LIBRARY)
#define VANTU_EXPORT __declspec(dllexport)
#else
#define VANTU_EXPORT __declspec(dllimport)
#endif
#else
#define VANTU_EXPORT __attribute__((visibility("default")))
#endif

#endif  // VANTU_PLATFORM_EXPORT_H_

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

// For a thread-local the library reads on every record: the initial-exec model finds it at a
// fixed offset from the thread pointer instead of through a call into the dynamic loader. The
// library's few bytes of such variables fit the space loaders keep for libraries opened later.
#if defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))
#define VANTU_FAST_TLS __attribute__((tls_model("initial-exec")))
#else
#define VANTU_FAST_TLS
#endif

#endif  // VANTU_PLATFORM_EXPORT_H_

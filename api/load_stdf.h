// Plain C entry points of libvantu: convert STDF files to a datalog CSV from any host that can
// call a C function (R's .C, a spreadsheet add-in, ctypes), every argument passed by address.
#ifndef VANTU_API_LOAD_STDF_H_
#define VANTU_API_LOAD_STDF_H_

#include "vantu/platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Converts `*fileCount` STDF files into one datalog CSV named `*outputFile` with test columns
// titled "name::number". `putLimits` (optional, non-zero: Unit/Low Limit/High Limit lines after
// the header) and `putPFColumns` (optional, non-zero: a pass/fail column per test) select options.
// When `messagesFile` and `*messagesFile` are given, a CSV "File,Messages" of per-file reading
// results and printer messages is written there. A null `files` does nothing; null entries in it
// are skipped; a null `outputFile` sends the datalog to standard output.
VANTU_EXPORT void LoadStdf(char** files, char** outputFile, int* putLimits, int* fileCount,
                           int* putPFColumns, char** messagesFile);

// Converts one STDF file with limit lines and pass/fail columns. `output` is a caller-owned buffer
// holding the output name; when it holds an empty string a default path
// (<app-data dir>/kelmor/<input file name>.csv, or the temporary directory when there is no
// app-data dir) is formed, written into it and used, so the buffer must then have room for
// VANTU_PATH_CAPACITY bytes. A null `input` does nothing; a null `output` sends the datalog to
// standard output.
VANTU_EXPORT void LoadStdfSimple(char* input, char* output);

// Writes only the header and the limit lines of `*fileCount` files into `*outputFile`.
// Arguments as for LoadStdf.
VANTU_EXPORT void LoadStdfLimits(char** files, char** outputFile, int* fileCount);

// Result codes of the last load call of the calling thread (LoadStdfLastStatus).
enum {
  kLoadStdfOk = 0,             // inputs read, datalog written completely
  kLoadStdfNothingDone = 1,    // null input or file list: the call returned at once
  kLoadStdfInputError = 2,     // an input file could not be opened, or is not STDF V4 (empty, a
                               // directory, a first record that is not a FAR, a FAR of another
                               // STDF version, a zip archive without an STDF entry): the message
                               // says which, e.g. "lot.txt is not an STDF V4 file: its first
                               // record is not a FAR". The datalog is written all the same.
  kLoadStdfOutputError = 3,    // the datalog file could not be created (or no path could be formed)
  kLoadStdfWriteError = 4,     // the datalog could not be written completely (disk full, I/O error)
  kLoadStdfInternalError = 5,  // an unexpected failure inside the library (reported on stderr)
  kLoadStdfNoCallYet = 6,      // no load function has run on this thread
  kLoadStdfInputDamaged = 7    // datalog written, but an input was damaged (cut short, an invalid
                               // header, records of unknown type, a corrupt compressed stream): the
                               // datalog holds every part read before the damage. The message names
                               // the first damaged file, the offset and what was lost, e.g. "input
                               // L1.stdf damaged: record 7 at offset 120 is cut short; nothing
                               // after it was read". Any code from 2 to 5 takes precedence.
};

// Room the output buffer of LoadStdfSimple needs when it receives a default path.
#define VANTU_PATH_CAPACITY 4096

// Status of the most recent LoadStdf, LoadStdfSimple or LoadStdfLimits call of the calling thread
// (each thread keeps its own, like errno): one of the codes above. When `message` is not null and
// `messageSize` > 0, a one-line description is copied into it, cut to fit and always
// zero-terminated: empty on success, unless an input held no parts ("L1.stdf holds no parts"). Load
// calls on different threads run at once.
VANTU_EXPORT int LoadStdfLastStatus(char* message, int messageSize);

// The library version, e.g. "0.1.0"; a static string.
VANTU_EXPORT const char* VantuVersion(void);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VANTU_API_LOAD_STDF_H_

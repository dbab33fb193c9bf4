/* A host program that loads libvantu at run time, as R's dyn.load does, finds the load functions
 * by name and calls them the way R's .C calls them: every argument by address. Built for
 * Windows (LoadLibraryA, GetProcAddress) and for Linux (dlopen, dlsym) from this one source, so
 * the Wine tests can compare what both builds of the library write.
 *
 *   load_host LIBRARY load OUTPUT MESSAGES INPUT...   LoadStdf with limits and pass/fail columns
 *   load_host LIBRARY limits OUTPUT INPUT...          LoadStdfLimits
 *   load_host LIBRARY simple INPUT [OUTPUT]           LoadStdfSimple (no OUTPUT: the default path)
 *   load_host LIBRARY version                         VantuVersion
 *   load_host hold FILE PROGRAM ARG...                (Windows) runs PROGRAM while FILE is open
 *                                                     here without sharing; its exit status
 *
 * Prints "status N: message" from LoadStdfLastStatus after a load call (and "output is PATH"
 * after LoadStdfSimple) and exits with the status. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
typedef HMODULE Library;
static Library openLibrary(const char* path) {
  return LoadLibraryA(path);
}
static void* findFunction(Library library, const char* name) {
  return (void*)GetProcAddress(library, name);
}
#else
#include <dlfcn.h>
typedef void* Library;
static Library openLibrary(const char* path) {
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
static void* findFunction(Library library, const char* name) {
  return dlsym(library, name);
}
#endif

#if defined(_WIN32)
/* Opens `file` the way an editor that locks its file would (no sharing), runs the command line of
 * `args` while it stays open and returns the command's exit status. */
static int hold(const char* file, int count, char** args) {
  HANDLE held = CreateFileA(file, GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
  if (held == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "load_host: cannot open %s\n", file);
    return 100;
  }
  static char line[32768];
  size_t used = 0;
  for (int i = 0; i < count && used < sizeof line; ++i) {
    used +=
        (size_t)snprintf(line + used, sizeof line - used, "%s\"%s\"", i > 0 ? " " : "", args[i]);
  }
  STARTUPINFOA startup;
  PROCESS_INFORMATION process;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  DWORD code = 100;
  if (CreateProcessA(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    fprintf(stderr, "load_host: cannot run %s\n", args[0]);
  }
  CloseHandle(held);
  return (int)code;
}
#endif

typedef void (*LoadStdfFn)(char**, char**, int*, int*, int*, char**);
typedef void (*LoadStdfLimitsFn)(char**, char**, int*);
typedef void (*LoadStdfSimpleFn)(char*, char*);
typedef int (*LastStatusFn)(char*, int);
typedef const char* (*VersionFn)(void);

static void* need(Library library, const char* name) {
  void* function = findFunction(library, name);
  if (function == NULL) {
    fprintf(stderr, "load_host: no function %s in the library\n", name);
    exit(100);
  }
  return function;
}

static int report(Library library) {
  char message[1024];
  const int status = ((LastStatusFn)need(library, "LoadStdfLastStatus"))(message, sizeof message);
  printf("status %d: %s\n", status, message);
  return status;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: load_host LIBRARY load|limits|simple|version ...\n");
    return 100;
  }
#if defined(_WIN32)
  if (strcmp(argv[1], "hold") == 0 && argc >= 4) return hold(argv[2], argc - 3, argv + 3);
#endif
  Library library = openLibrary(argv[1]);
  if (library == NULL) {
    fprintf(stderr, "load_host: cannot load %s\n", argv[1]);
    return 100;
  }
  const char* command = argv[2];
  if (strcmp(command, "version") == 0) {
    printf("%s\n", ((VersionFn)need(library, "VantuVersion"))());
    return 0;
  }
  if (strcmp(command, "load") == 0 && argc >= 5) {
    /* .C("LoadStdf", files, output, putLimits, count, putPF, messages): vectors by address. */
    char* output = argv[3];
    char* messages = argv[4];
    int putLimits = 1;
    int count = argc - 5;
    int putPF = 1;
    ((LoadStdfFn)need(library, "LoadStdf"))(argv + 5, &output, &putLimits, &count, &putPF,
                                            &messages);
    return report(library);
  }
  if (strcmp(command, "limits") == 0 && argc >= 4) {
    char* output = argv[3];
    int count = argc - 4;
    ((LoadStdfLimitsFn)need(library, "LoadStdfLimits"))(argv + 4, &output, &count);
    return report(library);
  }
  if (strcmp(command, "simple") == 0 && argc >= 4) {
    /* The output buffer must have room for a default path when it starts empty. */
    static char output[8192];
    if (argc >= 5) snprintf(output, sizeof output, "%s", argv[4]);
    ((LoadStdfSimpleFn)need(library, "LoadStdfSimple"))(argv[3], output);
    fflush(stdout);
    printf("output is %s\n", output);
    return report(library);
  }
  fprintf(stderr, "load_host: unknown command or missing arguments: %s\n", command);
  return 100;
}

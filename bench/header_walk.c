/* Reference speed for whole-file reading: hops from STDF record header to record header through one
 * reused 1 MiB buffer, touching nothing but the headers. Prints the record count and bytes read. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <plain stdf file>\n", argv[0]);
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  enum { kBufferSize = 1 << 20 };
  unsigned char* buffer = malloc(kBufferSize);
  size_t have = fread(buffer, 1, kBufferSize, f);
  size_t pos = 0;
  long long records = 0, total = 0;
  int bigEndian = have >= 5 && buffer[4] == 1;
  for (;;) {
    if (have - pos < 4) {
      /* Keep the partial header and refill the buffer. */
      size_t rest = have - pos;
      memmove(buffer, buffer + pos, rest);
      size_t got = fread(buffer + rest, 1, kBufferSize - rest, f);
      have = rest + got;
      pos = 0;
      if (have < 4) break;
    }
    unsigned len = bigEndian ? (buffer[pos] << 8 | buffer[pos + 1]) : (buffer[pos] | buffer[pos + 1] << 8);
    size_t next = pos + 4 + len;
    ++records;
    total += 4 + len;
    while (next > have) {
      /* The record runs past the buffer: skip the rest of the buffer and refill. */
      next -= have;
      have = fread(buffer, 1, kBufferSize, f);
      if (have == 0) goto done;
    }
    pos = next;
  }
done:
  printf("%lld records, %lld bytes\n", records, total);
  free(buffer);
  fclose(f);
  return 0;
}

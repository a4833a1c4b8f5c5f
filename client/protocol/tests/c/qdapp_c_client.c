/* Calls libqdapp64.so's exports from plain C: registers as a client, reads
 * the entry of the address given in argv[1] from the process folder in
 * argv[2] and prints what it found: "found=<n> mime=<m> size=<s>" and the
 * payload's bytes on a line of their own. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "client/protocol/qdappint.h"

static qd_char16* Wide(const char* text) {
  size_t n = strlen(text);
  qd_char16* out = malloc((n + 1) * sizeof(qd_char16));
  for (size_t i = 0; i <= n; ++i) out[i] = (unsigned char)text[i];
  return out;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  qd_char16 folder[QDAPP_FOLDER_BUFFER_UNITS];
  TClientFuncs funcs;
  memset(&funcs, 0, sizeof funcs);
  funcs.Size = (int32_t)sizeof funcs;
  funcs.flags = QDAPP_FLAG_CACHING;
  funcs.buf = folder;
  int32_t cookie = ClientOnEx(&funcs);
  printf("size=%u version=%d cookie=%d folder=%d\n", (unsigned)sizeof(TClientFuncs), Version(),
         cookie, folder[0] != 0);

  qd_char16* url = Wide(argv[1]);
  qd_char16* process = Wide(argv[2]);
  char* mime = NULL;
  void* data = NULL;
  qd_char16* file = NULL;
  uint32_t size = 1u << 20;
  int32_t found = GetAPPData3(url, process, &mime, &data, &file, &size);
  printf("found=%d mime=%s size=%u\n", found, mime ? mime : "", size);
  if (found == 1) {
    fwrite(data, 1, size, stdout);
    printf("\n");
  }
  FreeAPPMem(mime);
  FreeAPPMem(data);
  FreeAPPMem(file);
  FreeAPPMem(NULL);
  ClientOff(cookie);
  free(url);
  free(process);
  return 0;
}

/* Preloaded into the game and the minimal program by the start-up
   benchmark: the first frame presented (or the one counted by
   KIRRUVAT_HOOK_PRESENTS) ends the process at once, so the time from exec
   to exit is the time from exec to that frame. Before it ends, the
   process's own peak resident size is written to the file named by
   KIRRUVAT_HOOK_PEAK_FILE: the parent's figure for a spawned child also
   counts the parent's own memory, which the child shared until its exec. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef struct SDL_Renderer SDL_Renderer;

static void WritePeak(void) {
  const char* path = getenv("KIRRUVAT_HOOK_PEAK_FILE");
  if (path == 0) return;
  char status[4096];
  const int in = open("/proc/self/status", O_RDONLY);
  if (in < 0) return;
  const ssize_t n = read(in, status, sizeof status - 1);
  close(in);
  if (n <= 0) return;
  status[n] = 0;
  const char* line = strstr(status, "VmHWM:");
  if (line == 0) return;
  const char* end = strchr(line, '\n');
  const int out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return;
  if (write(out, line, end != 0 ? (size_t)(end - line) : strlen(line)) < 0) {
    /* the benchmark reports the missing figure */
  }
  close(out);
}

void SDL_RenderPresent(SDL_Renderer* renderer) {
  static int presented = 0;
  void (*real)(SDL_Renderer*) = (void (*)(SDL_Renderer*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
  if (real != 0) real(renderer);
  const char* wanted = getenv("KIRRUVAT_HOOK_PRESENTS");
  if (++presented < (wanted != 0 ? atoi(wanted) : 1)) return;
  WritePeak();
  _exit(0);
}

/* Preloaded into the game by the start-up benchmark: the first frame the
   game presents ends the process at once, so the time from exec to exit
   is the time from exec to the first presented frame. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <unistd.h>

typedef struct SDL_Renderer SDL_Renderer;

void SDL_RenderPresent(SDL_Renderer* renderer) {
  void (*real)(SDL_Renderer*) = (void (*)(SDL_Renderer*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
  if (real != 0) real(renderer);
  _exit(0);
}

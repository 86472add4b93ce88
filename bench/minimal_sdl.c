/* The least an SDL program does before its first frame: initialise video,
   open a window and a renderer, present once. The start-up benchmark
   measures the game against it. */
#include <SDL.h>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("minimal", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : 0;
  if (renderer == 0) return 1;
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  SDL_Quit();
  return 0;
}

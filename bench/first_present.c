/* When a window player's first pictures reach the window: preloaded into
 * `intro` by bench/web_bench.mjs, it writes the CLOCK_MONOTONIC time (ns) of
 * each of the first presents of the window's surface or renderer to the file
 * $INTRO_PRESENTS, one a line, and otherwise passes every call on.
 *
 *   cc -shared -fPIC -O2 -o first_present.so bench/first_present.c -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { kPresents = 200 };
static int count;
static FILE* out;

/* Written as they come: the player may end by its signal, without exit(). */
static void note(void) {
  if (count >= kPresents) return;
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  if (!out) {
    const char* path = getenv("INTRO_PRESENTS");
    out = path ? fopen(path, "w") : NULL;
    if (!out) {
      count = kPresents;
      return;
    }
  }
  fprintf(out, "%lld\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
  fflush(out);
  if (++count == kPresents) fclose(out);
}

#define PASS_ON(ret, name, params, args)              \
  ret name params {                                    \
    static ret (*real) params;                         \
    if (!real) real = (ret(*) params)dlsym(RTLD_NEXT, #name); \
    note();                                            \
    return real args;                                  \
  }

typedef struct SDL_Window SDL_Window;
typedef struct SDL_Renderer SDL_Renderer;
typedef struct SDL_Rect SDL_Rect;
PASS_ON(int, SDL_UpdateWindowSurface, (SDL_Window * w), (w))
PASS_ON(int, SDL_UpdateWindowSurfaceRects, (SDL_Window * w, const SDL_Rect* r, int n), (w, r, n))
void SDL_RenderPresent(SDL_Renderer* r) {
  static void (*real)(SDL_Renderer*);
  if (!real) real = (void (*)(SDL_Renderer*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
  note();
  real(r);
}

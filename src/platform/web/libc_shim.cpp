// What this emscripten's C library lacks and the game's file code calls:
// getrandom, on top of the getentropy it has.
#include <unistd.h>
// After unistd.h: this header uses size_t without defining it.
#include <sys/random.h>

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
  (void)flags;
  auto* bytes = static_cast<unsigned char*>(buffer);
  for (size_t done = 0; done < length;) {
    const size_t piece = length - done < 256 ? length - done : 256;  // getentropy's limit
    if (getentropy(bytes + done, piece) != 0) return -1;
    done += piece;
  }
  return static_cast<ssize_t>(length);
}

// Converts the cue recordings to the sample rate the game's mixer plays at,
// once, at build time: the program then stores them ready to play, and its
// start-up does no resampling. The committed recordings keep their own
// formats; only the copies built into the program change.
//   kirruvat-mixer-cues <in.wav> <out.wav> [<in.wav> <out.wav> ...]
// The output is exactly the mixer's own format (16-bit little-endian
// stereo at its rate), so the sound layer can play the stored samples where
// they lie, without converting or even copying them.
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sdl/sdl_sound.h"

namespace {

void Put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

bool Convert(const char* in, const char* out) {
  constexpr int Rate = kirruvat::platform::sdl::SdlSound::OutputFrequency;
  SDL_AudioSpec wavFormat{};
  Uint8* samples = nullptr;
  Uint32 length = 0;
  if (SDL_LoadWAV(in, &wavFormat, &samples, &length) == nullptr) {
    std::fprintf(stderr, "%s: %s\n", in, SDL_GetError());
    return false;
  }
  SDL_AudioCVT cvt{};
  constexpr int Channels = kirruvat::platform::sdl::SdlSound::OutputChannels;
  if (SDL_BuildAudioCVT(&cvt, wavFormat.format, wavFormat.channels, wavFormat.freq, AUDIO_S16LSB, Channels, Rate) < 0) {
    std::fprintf(stderr, "%s: %s\n", in, SDL_GetError());
    SDL_FreeWAV(samples);
    return false;
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length) * static_cast<std::size_t>(cvt.len_mult));
  std::memcpy(buffer.data(), samples, length);
  SDL_FreeWAV(samples);
  cvt.buf = buffer.data();
  cvt.len = static_cast<int>(length);
  if (cvt.needed != 0 && SDL_ConvertAudio(&cvt) != 0) {
    std::fprintf(stderr, "%s: %s\n", in, SDL_GetError());
    return false;
  }
  const auto bytes = static_cast<std::uint32_t>(cvt.needed != 0 ? cvt.len_cvt : cvt.len);
  std::vector<std::uint8_t> wave;
  wave.insert(wave.end(), {'R', 'I', 'F', 'F'});
  Put(wave, 36 + bytes, 4);
  wave.insert(wave.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put(wave, 16, 4);
  Put(wave, 1, 2);  // PCM
  Put(wave, Channels, 2);
  Put(wave, Rate, 4);
  Put(wave, Rate * 2 * Channels, 4);
  Put(wave, 2 * Channels, 2);
  Put(wave, 16, 2);
  wave.insert(wave.end(), {'d', 'a', 't', 'a'});
  Put(wave, bytes, 4);
  wave.insert(wave.end(), buffer.begin(), buffer.begin() + bytes);
  std::FILE* file = std::fopen(out, "wb");
  const bool written = file != nullptr && std::fwrite(wave.data(), 1, wave.size(), file) == wave.size();
  if (file != nullptr && std::fclose(file) != 0) return false;
  if (!written) std::fprintf(stderr, "%s: cannot write\n", out);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 != 1) {
    std::fprintf(stderr, "usage: %s <in.wav> <out.wav> [...]\n", argv[0]);
    return 2;
  }
  for (int i = 1; i + 1 < argc; i += 2)
    if (!Convert(argv[i], argv[i + 1])) return 1;
  return 0;
}

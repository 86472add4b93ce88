#include "platform/sdl/sdl_display.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/sdl/sdl_clock.h"

namespace kirruvat::platform::sdl {

namespace {

constexpr const char* Caption = "Kirruvat V1.00";

std::uint64_t Now() {
  static SdlClock clock;
  return clock.NowMicros();
}

// A 32-bit layout with whole-byte channels that SDL can stream into.
bool Usable32(Uint32 format) {
  return format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_BGR888 ||
         format == SDL_PIXELFORMAT_RGBA32 || format == SDL_PIXELFORMAT_RGBX8888 || format == SDL_PIXELFORMAT_BGRX8888 ||
         format == SDL_PIXELFORMAT_RGBA8888 || format == SDL_PIXELFORMAT_BGRA8888;
}

int ShiftOf(Uint32 mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1U) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

bool PutFrameCentred(const std::uint32_t* frame, int framePitch, std::uint8_t* target, int targetPitch, int width,
                     int height, std::uint32_t black) {
  if (width < 640 || height < 480) return false;
  // SDL's choice for a logical size at whole scales: the side that limits
  // the picture's aspect decides the scale.
  const int scale = width * 480 > height * 640 ? height / 480 : width / 640;
  const int left = (width - 640 * scale) / 2;
  const int top = (height - 480 * scale) / 2;
  const auto row = [&](int y) {
    return reinterpret_cast<std::uint32_t*>(target + static_cast<std::ptrdiff_t>(y) * targetPitch);
  };
  const auto* from = reinterpret_cast<const std::uint8_t*>(frame);
  for (int y = 0; y < height; ++y) {
    std::uint32_t* out = row(y);
    const int inside = y - top;
    if (inside < 0 || inside >= 480 * scale) {
      std::fill_n(out, width, black);
      continue;
    }
    std::fill_n(out, left, black);
    std::fill_n(out + left + 640 * scale, width - left - 640 * scale, black);
    if (inside % scale != 0) {
      std::memcpy(out + left, row(y - 1) + left, static_cast<std::size_t>(640 * scale) * 4);
      continue;
    }
    const auto* source =
        reinterpret_cast<const std::uint32_t*>(from + static_cast<std::ptrdiff_t>(inside / scale) * framePitch);
    if (scale == 1) {
      std::memcpy(out + left, source, 640 * 4);
    } else {
      for (int x = 0; x < 640; ++x) std::fill_n(out + left + x * scale, scale, source[x]);
    }
  }
  return true;
}

int SdlDisplay::BlanksFor(int hz) {
  if (hz <= 75) return 1;
  return std::max(1, static_cast<int>(std::lround(hz / 60.0)));
}

SdlDisplay::~SdlDisplay() {
  if (Frame != nullptr) SDL_DestroyTexture(Frame);
  if (Renderer != nullptr) SDL_DestroyRenderer(Renderer);
  if (Screen != nullptr) SDL_DestroyWindow(Screen);
}

void SdlDisplay::CreateWindow(bool fullScreen) {
  // Desktop full-screen keeps the desktop's mode: switching a modern
  // screen to 640 x 480 only blurs it and disturbs other windows.
  const Uint32 flags = SDL_WINDOW_HIDDEN | (fullScreen ? Uint32{SDL_WINDOW_FULLSCREEN_DESKTOP} : 0U);
  Screen = SDL_CreateWindow(Caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, flags);
  if (Screen == nullptr) throw DisplayError("プライマリサーフェース を作成できません");
  if (IconPixels != nullptr) {
    // The surface only borrows the pixels; the window keeps its own copy.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(IconPixels), IconSize, IconSize,
                                                           32, IconSize * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon != nullptr) {
      SDL_SetWindowIcon(Screen, icon);
      SDL_FreeSurface(icon);
    }
  }
}

PixelFormat SdlDisplay::Open(bool fullScreen) {
  if (Screen == nullptr) CreateWindow(fullScreen);
  if (fullScreen) {
    if (SDL_SetWindowFullscreen(Screen, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
      throw DisplayError("ディスプレイモードを変更できません (640x480 8bit)");
    }
    SDL_ShowCursor(SDL_DISABLE);
  } else {
    SDL_SetWindowFullscreen(Screen, 0);
    SDL_SetWindowBordered(Screen, SDL_TRUE);
    SDL_SetWindowResizable(Screen, SDL_FALSE);
    SDL_SetWindowSize(Screen, 640, 480);
    SDL_SetWindowPosition(Screen, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    SDL_ShowCursor(SDL_ENABLE);
  }
  if (Renderer == nullptr) {
    Renderer = SDL_CreateRenderer(Screen, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (Renderer == nullptr) Renderer = SDL_CreateRenderer(Screen, -1, SDL_RENDERER_SOFTWARE);
    if (Renderer == nullptr) throw DisplayError("プライマリサーフェース を作成できません");
    SDL_RendererInfo info;
    SoftwareRenderer = SDL_GetRendererInfo(Renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    // The frame is centred at the largest whole scale that fits, black around it.
    SDL_RenderSetLogicalSize(Renderer, 640, 480);
    SDL_RenderSetIntegerScale(Renderer, SDL_TRUE);
  }
  if (TextureFormat == 0) {
    // Keep the frame in the window's own layout so presenting is one copy.
    Uint32 format = SDL_GetWindowPixelFormat(Screen);
    if (!Usable32(format)) format = SDL_PIXELFORMAT_RGB888;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(Renderer, &info) == 0 && info.num_texture_formats > 0) {
      bool supported = false;
      for (Uint32 i = 0; i < info.num_texture_formats; ++i) supported = supported || info.texture_formats[i] == format;
      if (!supported && Usable32(info.texture_formats[0])) format = info.texture_formats[0];
    }
    // The software renderer mostly needs none: the frame goes straight
    // into the window (see CopyToWindow).
    if (!SoftwareRenderer) {
      Frame = SDL_CreateTexture(Renderer, format, SDL_TEXTUREACCESS_STREAMING, 640, 480);
      if (Frame == nullptr) throw DisplayError("サーフェース を作成できません");
    }
    TextureFormat = format;
    int bpp = 0;
    Uint32 r = 0, g = 0, b = 0, a = 0;
    SDL_PixelFormatEnumToMasks(format, &bpp, &r, &g, &b, &a);
    Layout.RedShift = ShiftOf(r);
    Layout.GreenShift = ShiftOf(g);
    Layout.BlueShift = ShiftOf(b);
    Layout.OpaqueBits = a;
  }

  // Shown only now: making an OpenGL renderer may re-create the window,
  // and the one shown is the one that stays.
  SDL_ShowWindow(Screen);
  SDL_RaiseWindow(Screen);

  SDL_DisplayMode mode;
  const int displayIndex = SDL_GetWindowDisplayIndex(Screen);
  Hz = (SDL_GetCurrentDisplayMode(displayIndex < 0 ? 0 : displayIndex, &mode) == 0 && mode.refresh_rate > 0)
           ? mode.refresh_rate
           : 60;  // virtual displays report 0
  Blanks = BlanksFor(Hz);
  // No frame shown yet: the first is shown as soon as it is drawn, and the
  // rhythm starts from it. Held back a refresh after the open, it would
  // only wait for a frame that never was.
  LastShown = 0;
  IsOpen = true;
  return Layout;
}

void SdlDisplay::Close() {
  // The window stays, as the form's window does; only drawing stops.
  IsOpen = false;
}

bool SdlDisplay::Usable() {
  if (!IsOpen || Screen == nullptr) return false;
  return (SDL_GetWindowFlags(Screen) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) == 0;
}

void SdlDisplay::WaitUntil(std::uint64_t micros) {
  for (std::uint64_t now = Now(); now < micros; now = Now()) {
    const std::uint64_t left = micros - now;
    if (left > 2000) SDL_Delay(static_cast<Uint32>((left - 1000) / 1000));
  }
}

bool SdlDisplay::CopyToWindow(const std::uint32_t* pixels, int pitch) {
  // The software renderer draws into the window's own surface: when that
  // has the frame's layout, the frame goes there in one copy (scaled and
  // centred as the renderer would) instead of into the texture and from it
  // (SDL's copy of the texture bypasses the cache and costs twice a plain
  // one, and the texture holds one more copy of the frame).
  SDL_Surface* target = SDL_GetWindowSurface(Screen);
  if (target == nullptr || target->format->format != TextureFormat) return false;
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return false;
  const bool put = PutFrameCentred(pixels, pitch, static_cast<std::uint8_t*>(target->pixels), target->pitch, target->w,
                                   target->h, SDL_MapRGB(target->format, 0, 0, 0));
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  return put;
}

void SdlDisplay::CopyThroughTexture(const std::uint32_t* pixels, int pitch) {
  if (Frame == nullptr) Frame = SDL_CreateTexture(Renderer, TextureFormat, SDL_TEXTUREACCESS_STREAMING, 640, 480);
  if (Frame == nullptr) return;
  SDL_UpdateTexture(Frame, nullptr, pixels, pitch);
  // The black around the frame is only there when the output is larger
  // than the frame (full-screen); a 640 x 480 window is covered by the
  // frame itself, and its clear would be a third pass over every pixel.
  int outputWidth = 0, outputHeight = 0;
  if (SDL_GetRendererOutputSize(Renderer, &outputWidth, &outputHeight) != 0 || outputWidth != 640 ||
      outputHeight != 480) {
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
  }
  SDL_RenderCopy(Renderer, Frame, nullptr, nullptr);
}

void SdlDisplay::Present(const std::uint32_t* pixels, int pitch) {
  if (!IsOpen) return;
  if (!SoftwareRenderer || !CopyToWindow(pixels, pitch)) CopyThroughTexture(pixels, pitch);

  // Movement is counted per frame, so the game must see one frame per
  // refresh of a 60 Hz-class display, never more: a renderer that does not
  // wait is paced here, and a fast display shows each frame for several
  // refreshes.
  const std::uint64_t period = 1000000U / static_cast<std::uint64_t>(Hz);
  const std::uint64_t due = LastShown + period * static_cast<std::uint64_t>(Blanks);
  // With a waiting present, stop half a refresh early and let the vertical
  // blank decide the moment.
  if (Paced && LastShown != 0) WaitUntil(VsyncWaits ? due - period / 2 : due);
  const std::uint64_t before = Now();
  SDL_RenderPresent(Renderer);
  const std::uint64_t after = Now();

  // Learn whether the present waits: over a run of frames, most presents
  // that block for a good part of a refresh mean a real vertical-blank wait.
  if (after - before > period / 4) ++WaitingPresents;
  if (++MeasuredPresents == 30) {
    VsyncWaits = WaitingPresents > 20;
    WaitingPresents = 0;
    MeasuredPresents = 0;
  }
  // After a stall (a dragged window, a slow frame) start a fresh rhythm
  // instead of rushing frames out to catch up.
  LastShown = (after > due + period) ? after : std::max(after, due);
}

}  // namespace kirruvat::platform::sdl

// DisplayDevice: the graphics device of one open display mode. It owns the
// front and back Buffers (one shared surface in a window, a flipping pair in
// full screen), every other Buffer and every Font made while the mode is
// open, the display system's presenter, and the timer that repaints a
// window whose front buffer was drawn on. Closing the mode destroys it with
// all of them: every buffer and font handle a program holds dies at a mode
// change.
//
// For other parts of the graphics module: createBuffer and freeBuffer for
// image frames and scratch areas, loadBuffer for pictures (once a picture
// loader is set), verifyBuffer/verifyFont to check program handles.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "fonts/font.h"
#include "graphics/buffer.h"
#include "graphics/display/display_system.h"
#include "host/devices.h"

namespace tarn {

class Font;
class Host;

class DisplayDevice final : public GraphicsDevice {
 public:
  // Open flags: a window (else full screen), and of the windows the scaled one.
  static constexpr int kWindowed = 0x1;
  static constexpr int kScaled = 0x2;

  // Opens a display mode for the host (the host's openGraphics calls it):
  // depth is used in full screen only (0: the best-scoring of 16, 24, 32),
  // driver is the 0-based index into the host's driver list. Null when the
  // mode cannot be had; the window is then left as it was.
  static std::unique_ptr<DisplayDevice> open(Host& host, int width, int height, int depth, int driver, int flags);
  ~DisplayDevice() override;

  // What the host asks of the device.
  int width() const override;
  int height() const override;
  // Nothing is ever lost in our memory surfaces, so a full-screen pause has
  // nothing to save and a resume nothing to restore.
  void saveSurfaces() override {}
  void restoreSurfaces() override {}
  void paintWindow() override;
  void presentFrame(bool vwait) override;

  DisplayKind kind() const { return kind_; }
  int depth() const;
  const display::PixelLayout& layout() const { return layout_; }
  Buffer* front() const { return front_.get(); }
  Buffer* back() const { return back_.get(); }
  // The mode's default font, made on its first use (Font::usable() tells
  // whether it could be); the buffers' font until they are given another.
  Font* defaultFont() const { return defaultFont_; }

  // A new buffer cleared to black, or null when no surface can be made.
  Buffer* createBuffer(int width, int height, int flags = 0);
  // A new buffer holding a picture file, or null (always null until a
  // picture loader is set: image files are read elsewhere).
  Buffer* loadBuffer(const std::string& file, int flags);
  // The buffer a program's handle names when it is live (a member of the set,
  // or the front or back buffer), else null.
  Buffer* verifyBuffer(const void* handle) const;
  // Destroys a member of the set; front, back and unknown handles are left.
  void freeBuffer(Buffer* buffer);
  bool isMember(const Buffer* buffer) const { return buffers_.count(const_cast<Buffer*>(buffer)) != 0; }
  // Called with each buffer just before freeBuffer destroys it.
  void setBufferFreedObserver(std::function<void(Buffer*)> observer) { bufferFreed_ = std::move(observer); }

  Font* loadFont(const std::string& name, int height, int flags);
  Font* verifyFont(const void* handle) const;
  void freeFont(Font* font);
  // The font files read since the device was made: their families stay
  // available by name to later fonts until the device closes.
  const std::vector<FontFile>& fontFiles() const { return fontFiles_; }

  // Returns at the start of the next vertical blank.
  void vwait();
  // The scan line being drawn, 0 inside the blank (the query fails there).
  int scanLine();
  std::uint32_t totalVidMem() const;
  std::uint32_t availVidMem() const;

  // Reads a picture file into a surface of the given layout; set by the image
  // file code. Null result: the file cannot be read.
  using PictureLoader = std::shared_ptr<display::Surface> (*)(const std::string& file, const display::PixelLayout& layout);
  static void setPictureLoader(PictureLoader loader);

  // The flip's error when a surface of the pair is locked: the display
  // library's "surface busy".
  static constexpr std::uint32_t kFlipSurfaceBusy = 0x887601AEu;

 private:
  DisplayDevice(Host& host, std::unique_ptr<display::DisplaySystem> system, DisplayKind kind);
  void startRepaintTimer();
  void openDefaultFont();
  void stopRepaintTimer();
  void flip(bool vwait);

  Host& host_;
  std::unique_ptr<display::DisplaySystem> system_;
  std::unique_ptr<display::Presenter> presenter_;
  DisplayKind kind_;
  display::PixelLayout layout_;
  std::unique_ptr<Buffer> front_;
  std::unique_ptr<Buffer> back_;
  Font* defaultFont_ = nullptr;
  std::unordered_set<Buffer*> buffers_;
  std::unordered_set<Font*> fonts_;
  std::vector<FontFile> fontFiles_;
  std::function<void(Buffer*)> bufferFreed_;
  bool modeSet_ = false;

  // The change count of the front buffer last shown; the repaint timer's
  // thread reads the front buffer's count and writes this.
  std::atomic<std::uint32_t> lastShown_{0};
  std::thread repaintThread_;
  std::mutex repaintMutex_;
  std::condition_variable repaintWake_;
  bool repaintStop_ = false;
};

}  // namespace tarn

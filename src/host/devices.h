// The devices the host owns for a run, as far as the host itself uses them:
// it pauses and resumes them and feeds them window events. Each device's own
// module defines what else it does.
#pragma once

#include <string>
#include <vector>

namespace tarn {

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual void pause() = 0;
  virtual void resume() = 0;
};

class InputDriver {
 public:
  virtual ~InputDriver() = default;
  // Full screen reads the devices directly ("acquired"); a window feeds them.
  virtual void acquire() = 0;
  virtual void unacquire() = 0;
  virtual void feedKeyPress(int code) = 0;
  virtual void feedKeyRelease(int code) = 0;
  virtual void feedMouseMove(int x, int y) = 0;
  virtual void feedButtonPress(int button) = 0;
  virtual void feedButtonRelease(int button) = 0;
  virtual void feedWheel(int delta) = 0;
  // What the text console reads of the keyboard, through the host's slot:
  // the next queued key number (0 when none), whether a key is held, and
  // the character a key number gives (0 for none).
  virtual int nextQueuedKey() { return 0; }
  virtual bool isKeyDown(int code) {
    (void)code;
    return false;
  }
  virtual int translateKey(int code) {
    (void)code;
    return 0;
  }
};

class GraphicsDevice {
 public:
  virtual ~GraphicsDevice() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Around a full-screen pause.
  virtual void saveSurfaces() = 0;
  virtual void restoreSurfaces() = 0;
  // Draws the front buffer into the window (on every paint event).
  virtual void paintWindow() = 0;
  // Shows a finished frame (Flip), at a vertical blank when vwait is set.
  virtual void presentFrame(bool vwait) { (void)vwait; }
};

// One display driver as the graphics module lists it: a display of the
// display system (0 the primary), its description, and the modes it offers.
struct GfxDriverMode {
  int width = 0;
  int height = 0;
  int depth = 0;
};
struct GfxDriver {
  int display = 0;
  std::string description;
  std::vector<GfxDriverMode> modes;
};
// The host's list of drivers: the primary alone until the first full count.
struct GfxDriverList {
  std::vector<GfxDriver> drivers;
  bool complete = false;
};

// The file-system layer of a run: the platform's file and directory calls as
// the filesystem module uses them, and the directory listings that are open.
// Paths are as programs write them ("\" or "/" between components; a name
// that does not exist as written is found ignoring case). The operations that
// change something report success, though programs never see it.
class FileSystem {
 public:
  // One open directory listing; made and owned by the layer.
  class Dir;

  // Closes every listing still open.
  virtual ~FileSystem() = default;

  // The path to hand to the platform for a program's path.
  virtual std::string nativePath(const std::string& path) = 0;

  virtual bool createDir(const std::string& path) = 0;  // one level; the parent must exist
  virtual bool removeDir(const std::string& path) = 0;  // only an empty directory
  virtual bool deleteFile(const std::string& path) = 0;
  virtual bool copyFile(const std::string& from, const std::string& to) = 0;  // replaces to
  virtual bool setCurrentDir(const std::string& path) = 0;
  // The current directory, ending with the native separator; empty on failure.
  virtual std::string currentDir() = 0;
  // Low 32 bits of a file's size; 0 for a directory or nothing found. The last
  // component may hold the wildcards * and ?: the first entry matching is used.
  virtual int fileSize(const std::string& path) = 0;
  // 0 nothing of that name, 1 a file, 2 a directory.
  virtual int fileType(const std::string& path) = 0;

  // Starts a listing of a directory; null when it cannot be listed. A path
  // ending in a separator lists the same directory; an empty one, the root.
  virtual Dir* openDir(const std::string& path) = 0;
  virtual bool isDirOpen(const Dir* dir) const = 0;
  // The next name of the listing in the platform's order ("." and ".."
  // included), or an empty string once it is exhausted, on every later call,
  // and for a listing that is not open (closed, or never made).
  virtual std::string nextFile(Dir* dir) = 0;
  // Closes and forgets a listing; a listing that is not open is ignored.
  virtual void closeDir(Dir* dir) = 0;
};

// What the display currently is; read by the host to choose between windowed
// and full-screen behaviour.
enum DisplayKind : int {
  kDisplayNone = 0,
  kDisplayScaledWindow = 1,
  kDisplayFixedWindow = 2,
  kDisplayFullScreen = 3,
};

}  // namespace tarn

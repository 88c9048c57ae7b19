// Input replays: a script of input events (keys by number, mouse moves and
// buttons, the wheel, joystick axes and buttons, the window's close button)
// that a run plays into its own event path at given frames or times, so
// tests and demos can drive interactive programs. `tarn-run --replay FILE`
// reads one; the host of every following run plays it from the start.
//
// The file: one event per line, "frame N EVENT ARGS" or "ms N EVENT ARGS";
// blank lines and text after "#" are ignored. Lines play in file order,
// each once its time has come: frame N after the program's Nth Flip, ms N
// that many milliseconds after the run started. Events: keydown K, keyup K,
// key K (down and up), mousemove X Y (client coordinates), mousedown B,
// mouseup B, click B (1 left, 2 right, 3 middle), wheel N (notches, positive
// away from the user), joyaxis x|y|z V (0 ... 65535), joydown B, joyup B
// (1 to 32), close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/platform.h"

namespace tarn {

struct ReplayEvent {
  bool byFrame = false;  // else by milliseconds since the run started
  std::uint32_t at = 0;
  InputInjection input;
};

struct ReplayScript {
  std::vector<ReplayEvent> events;
  bool usesJoystick() const;
};

// Reads a script; on failure false, with the line number and what is wrong
// in error.
bool parseReplay(const std::string& text, ReplayScript& script, std::string& error);
bool loadReplay(const std::string& path, ReplayScript& script, std::string& error);

// The script the following runs play; null for none.
void setInputReplay(std::shared_ptr<const ReplayScript> script);
std::shared_ptr<const ReplayScript> inputReplay();

// One run's progress through a script.
class ReplayPlayer {
 public:
  ReplayPlayer(std::shared_ptr<const ReplayScript> script, std::uint32_t startMs)
      : script_(std::move(script)), startMs_(startMs) {}
  // Injects, in order, every event whose time has come and whose
  // predecessors have all been injected.
  void injectDue(std::uint32_t frames, std::uint32_t nowMs, HostPlatform& platform);
  bool finished() const { return next_ >= script_->events.size(); }

 private:
  std::shared_ptr<const ReplayScript> script_;
  std::uint32_t startMs_;
  std::size_t next_ = 0;
};

}  // namespace tarn

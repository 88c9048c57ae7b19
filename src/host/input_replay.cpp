/*
 * Turns replay text into a ReplayScript, keeps one process-wide script for following runs, and
 * lets a ReplayPlayer inject a run's due events. loadReplay reads a whole file and hands it to
 * parseReplay. parseReplay splits each line into clock, count and event name, looks the name up in
 * kEvents, and lets parseEvent fill one or two injections. setInputReplay and inputReplay share
 * the script behind a mutex. Each ReplayPlayer keeps its own shared_ptr and index.
 */
#include "host/input_replay.h"

#include <fstream>
#include <mutex>
#include <sstream>

namespace tarn {

namespace {

// Readers get their own shared_ptr copy, so a script replaced by setInputReplay stays alive for
// any player still holding it.
std::mutex gReplayMutex;
std::shared_ptr<const ReplayScript> gReplay;

using Kind = InputInjection::Kind;

// The whole next word must be a base-10 integer in [low, high]. For example, "12x" fails because
// stoll uses 2 of 3 characters, and "300" fails for a key (1 to 255); stoll's throws on junk or
// long long overflow become false.
bool readNumber(std::istringstream& in, long long low, long long high, int& out) {
  std::string word;
  if (!(in >> word)) return false;
  std::size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(word, &used, 10);
  } catch (...) {
    return false;
  }
  if (used != word.size() || value < low || value > high) return false;
  out = static_cast<int>(value);
  return true;
}

// The events and what their arguments are.
struct EventSyntax {
  const char* name;
  Kind kind;
  const char* usage;
};

// "key" and "click" share kinds with keydown and mousedown, and joydown and joyup share joyButton;
// parseEvent tells them apart by name.
constexpr EventSyntax kEvents[] = {
    {"keydown", Kind::keyDown, "keydown KEY (1 to 255)"},
    {"keyup", Kind::keyUp, "keyup KEY (1 to 255)"},
    {"key", Kind::keyDown, "key KEY (1 to 255)"},
    {"mousemove", Kind::mouseMove, "mousemove X Y"},
    {"mousedown", Kind::buttonDown, "mousedown BUTTON (1 to 3)"},
    {"mouseup", Kind::buttonUp, "mouseup BUTTON (1 to 3)"},
    {"click", Kind::buttonDown, "click BUTTON (1 to 3)"},
    {"wheel", Kind::wheel, "wheel NOTCHES"},
    {"joyaxis", Kind::joyAxis, "joyaxis x|y|z VALUE (0 to 65535)"},
    {"joydown", Kind::joyButton, "joydown BUTTON (1 to 32)"},
    {"joyup", Kind::joyButton, "joyup BUTTON (1 to 32)"},
    {"close", Kind::close, "close"},
};

// Reads one line's event into one or two injections (key and click are a
// press and its release); false when the arguments do not fit.
bool parseEvent(const EventSyntax& e, std::istringstream& in, std::vector<InputInjection>& out) {
  InputInjection input;
  input.kind = e.kind;
  const std::string name = e.name;
  bool ok = true;
  switch (e.kind) {
    case Kind::keyDown:
    case Kind::keyUp:
      ok = readNumber(in, 1, 255, input.code);
      break;
    case Kind::mouseMove:
      ok = readNumber(in, -32768, 32767, input.x) && readNumber(in, -32768, 32767, input.y);
      break;
    case Kind::buttonDown:
    case Kind::buttonUp:
      ok = readNumber(in, 1, 3, input.code);
      break;
    case Kind::wheel:
      ok = readNumber(in, -1000, 1000, input.value);
      break;
    case Kind::joyAxis: {
      std::string axis;
      ok = static_cast<bool>(in >> axis) && (axis == "x" || axis == "y" || axis == "z");
      // The axis letter becomes its code: x 0, y 1, z 2.
      if (ok) input.code = axis[0] - 'x';
      ok = ok && readNumber(in, 0, 65535, input.value);
      break;
    }
    case Kind::joyButton:
      ok = readNumber(in, 1, 32, input.code);
      input.value = name == "joydown" ? 1 : 0;
      break;
    case Kind::close:
      break;
  }
  std::string extra;
  // A leftover word rejects the line, so "close now" fails.
  if (!ok || (in >> extra)) return false;
  out.push_back(input);
  // "key 30" yields keyDown 30 and then keyUp 30, and parseReplay gives both the same time.
  if (name == "key" || name == "click") {
    input.kind = name == "key" ? Kind::keyUp : Kind::buttonUp;
    out.push_back(input);
  }
  return true;
}

}  // namespace

bool ReplayScript::usesJoystick() const {
  for (const auto& e : events) {
    if (e.input.kind == Kind::joyAxis || e.input.kind == Kind::joyButton) return true;
  }
  return false;
}

// events is cleared first, so after a failure the script holds the events of the lines before the
// bad one.
bool parseReplay(const std::string& text, ReplayScript& script, std::string& error) {
  script.events.clear();
  std::istringstream lines(text);
  std::string line;
  // number counts every line, blank and comment-only ones too, so errors point at the file's real
  // line.
  for (int number = 1; std::getline(lines, line); ++number) {
    // The comment is cut before tokenizing, so "frame 5 key 30 # jump" parses.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream in(line);
    std::string clock;
    if (!(in >> clock)) continue;
    const auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(number) + ": " + what;
      return false;
    };
    if (clock != "frame" && clock != "ms") return fail("expected \"frame N\" or \"ms N\", found \"" + clock + "\"");
    int at = 0;
    if (!readNumber(in, 0, 2147483647, at)) return fail("expected a count after \"" + clock + "\"");
    std::string name;
    if (!(in >> name)) return fail("expected an event");
    const EventSyntax* syntax = nullptr;
    for (const auto& e : kEvents) {
      if (name == e.name) syntax = &e;
    }
    if (!syntax) return fail("unknown event \"" + name + "\"");
    std::vector<InputInjection> inputs;
    if (!parseEvent(*syntax, in, inputs)) return fail(std::string("expected ") + syntax->usage);
    for (const auto& input : inputs) {
      ReplayEvent event;
      event.byFrame = clock == "frame";
      event.at = static_cast<std::uint32_t>(at);
      event.input = input;
      script.events.push_back(event);
    }
  }
  return true;
}

// The file is read whole and parsed as one text; a parse error gets the path in front of the line
// number.
bool loadReplay(const std::string& path, ReplayScript& script, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (!parseReplay(text.str(), script, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

void setInputReplay(std::shared_ptr<const ReplayScript> script) {
  std::lock_guard lock(gReplayMutex);
  gReplay = std::move(script);
}

std::shared_ptr<const ReplayScript> inputReplay() {
  std::lock_guard lock(gReplayMutex);
  return gReplay;
}

void ReplayPlayer::injectDue(std::uint32_t frames, std::uint32_t nowMs, HostPlatform& platform) {
  // Unsigned subtraction survives the 32-bit millisecond wrap: startMs 4294967290 and nowMs 10
  // give 16.
  const std::uint32_t elapsed = nowMs - startMs_;
  while (next_ < script_->events.size()) {
    const ReplayEvent& e = script_->events[next_];
    // Play stops at the first event not yet due, even if later ones are due. With [ms 500, frame
    // 2], frame 3 and 100 ms inject nothing, which keeps file order.
    if ((e.byFrame ? frames : elapsed) < e.at) return;
    ++next_;
    platform.injectInput(e.input);
  }
}

}  // namespace tarn

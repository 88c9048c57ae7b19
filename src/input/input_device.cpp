#include "input/input_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "host/host.h"

namespace tarn {

void InputDevice::press(int n) {
  if (!valid(n)) return;
  down[n] = 1;
  hits[n] = static_cast<std::int32_t>(static_cast<std::uint32_t>(hits[n]) + 1u);
  // A full queue still counts the press; it only has no room to keep it.
  if (putCount - takeCount < static_cast<std::uint32_t>(kQueueSize)) {
    queue[putCount % kQueueSize] = n;
    ++putCount;
  }
}

void InputDevice::release(int n) {
  if (valid(n)) down[n] = 0;
}

void InputDevice::setButton(int n, int state) {
  if (!valid(n) || state == down[n]) return;
  if (state == 1) {
    press(n);
  } else {
    down[n] = 0;
  }
}

void InputDevice::reset() {
  std::memset(down, 0, sizeof down);
  std::memset(axis, 0, sizeof axis);
  std::memset(hits, 0, sizeof hits);
  putCount = 0;
  takeCount = 0;
}

void InputDevice::flush() {
  update();
  std::memset(hits, 0, sizeof hits);
  putCount = 0;
  takeCount = 0;
}

int InputDevice::isDown(int n) {
  update();
  return valid(n) ? down[n] : 0;
}

int InputDevice::hitCount(int n) {
  update();
  if (!valid(n)) return 0;
  const int count = hits[n];
  hits[n] = 0;
  return count;
}

int InputDevice::nextQueued() {
  update();
  if (takeCount == putCount) return 0;
  return queue[takeCount++ % kQueueSize];
}

float InputDevice::axisValue(int i) {
  update();
  return i >= 0 && i < kAxes ? axis[i] : 0.0f;
}

void DxInputDevice::acquire() {
  if (!acquired_) reset();
  acquired_ = device_->acquire();
}

void DxInputDevice::unacquire() {
  device_->unacquire();
  if (acquired_) reset();
  acquired_ = false;
}

// A query loop that outlives its window (the window closed, the program
// told to end) must not spin on forever: the end the pump reports is taken
// here, as every waiting command takes it.
void DxInputDevice::pumpHost() {
  if (!host_.pumpEvents()) endQuietly();
}

void KeyboardDevice::update() {
  if (!acquired_) {
    pumpHost();
    return;
  }
  std::vector<input::KeyEvent> events;
  if (!keyboard().readEvents(events, kBufferSize)) return;
  for (const auto& e : events) {
    if (e.key < 1 || e.key > 255) continue;
    if (e.down) {
      press(e.key);
    } else {
      release(e.key);
    }
  }
}

namespace {

int clampedAxis(float position, int limit) {
  // Far beyond any screen, and NaN, are both held at the edges.
  const float clamped = std::clamp(position, 0.0f, static_cast<float>(std::max(limit - 1, 0)));
  return std::isnan(position) ? 0 : static_cast<int>(clamped);
}

}  // namespace

void MouseDevice::update() {
  if (!acquired_) {
    pumpHost();
    return;
  }
  input::MouseState state;
  if (!mouse().readState(state)) return;
  if (const GraphicsDevice* graphics = host_.graphics()) {
    const int x = clampedAxis(static_cast<float>(state.dx) + axis[0], graphics->width());
    const int y = clampedAxis(static_cast<float>(state.dy) + axis[1], graphics->height());
    axis[0] = static_cast<float>(x);
    axis[1] = static_cast<float>(y);
    axis[2] += static_cast<float>(state.wheel);
  }
  for (int b = 1; b <= 3; ++b) setButton(b, (state.buttons[b - 1] & 0x80) ? 1 : 0);
}

JoystickDevice::JoystickDevice(Host& host, std::unique_ptr<input::PlatformJoystick> device,
                               input::InputPlatform& platform)
    : DxInputDevice(host, std::move(device)), platform_(platform) {
  type_ = joystick().isGamepad() ? 1 : 2;
}

void JoystickDevice::update() {
  if (platform_.millis() - lastPoll_ < kPollIntervalMs) return;
  if (!joystick().poll()) {
    // Lost (or never had) the device: let the window catch up, then take it
    // again, which starts its state afresh.
    acquired_ = false;
    pumpHost();
    acquire();
    if (!acquired_) return;
  }
  lastPoll_ = platform_.millis();
  input::JoystickState state;
  if (!joystick().readState(state)) return;
  for (int i = 0; i < 3; ++i) axis[i] = static_cast<float>(state.axes[i]) * kAxisScale - 1.0f;
  for (int b = 1; b <= 31; ++b) setButton(b, (state.buttons[b - 1] & 0x80) ? 1 : 0);
}

}  // namespace tarn

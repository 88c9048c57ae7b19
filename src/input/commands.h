// The input module's commands, in registration order, and what tests and
// other parts of the runtime need of the module.
#pragma once

#include <functional>
#include <memory>

#include "input/input_platform.h"

namespace tarn {

class DxInputDriver;

// The driver of the running input module, or null outside its lifetime.
DxInputDriver* inputDriver();

}  // namespace tarn

namespace tarn::input {

// Makes the platform of the following runs' drivers (null: no platform,
// which fails the module's creation). An empty function restores the
// default: SDL's devices while SDL runs, else the memory platform.
using InputPlatformFactory = std::function<std::unique_ptr<InputPlatform>()>;
void setInputPlatformFactory(InputPlatformFactory factory);

int KeyDown(int key);
int KeyHit(int key);
int GetKey();
int WaitKey();
void FlushKeys();
int MouseDown(int button);
int MouseHit(int button);
int GetMouse();
int WaitMouse();
int MouseWait();
int MouseX();
int MouseY();
int MouseZ();
int MouseXSpeed();
int MouseYSpeed();
int MouseZSpeed();
void FlushMouse();
void MoveMouse(int x, int y);
int JoyType(int port);
int JoyDown(int button, int port);
int JoyHit(int button, int port);
int GetJoy(int port);
int WaitJoy(int port);
int JoyWait(int port);
float JoyX(int port);
float JoyY(int port);
float JoyZ(int port);
int JoyXDir(int port);
int JoyYDir(int port);
int JoyZDir(int port);
void FlushJoy();

}  // namespace tarn::input

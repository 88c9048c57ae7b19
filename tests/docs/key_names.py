#!/usr/bin/env python3
"""The key names of compiler/include/keys.tb against the runtime and the docs.

Every number a program can see from the keyboard comes from the SDL
backend's scancode table (src/platform/sdl/scancodes.cpp); this test reads
that table, names each physical key by the list below, and requires keys.tb
to hold exactly those constants with exactly those numbers. The mouse
buttons, the joystick buttons and kinds, and the character codes of the keys
without a printable character are read from the code that produces them.
The table of docs/commands/keys.md must list the same constants, with the
same numbers, in the same order as keys.tb.

A key added to the scancode table fails here until it has a name; a key
moved to another number fails until keys.tb and keys.md follow.

Usage: key_names.py [SOURCE_ROOT] [TARN_BASIC]
With TARN_BASIC (not empty), a program in an empty folder that includes "keys.tb"
without a path must pass the compiler's check.
"""
import os
import re
import subprocess
import sys
import tempfile

# The physical key behind each SDL scancode name (without SDL_SCANCODE_),
# and the constant that names it. Two SDL names for one key share a name.
PHYSICAL = {
    "ESCAPE": "KEY_ESCAPE",
    "1": "KEY_1", "2": "KEY_2", "3": "KEY_3", "4": "KEY_4", "5": "KEY_5",
    "6": "KEY_6", "7": "KEY_7", "8": "KEY_8", "9": "KEY_9", "0": "KEY_0",
    "MINUS": "KEY_MINUS", "EQUALS": "KEY_EQUALS", "BACKSPACE": "KEY_BACKSPACE", "TAB": "KEY_TAB",
    "LEFTBRACKET": "KEY_LEFT_BRACKET", "RIGHTBRACKET": "KEY_RIGHT_BRACKET", "RETURN": "KEY_ENTER",
    "LCTRL": "KEY_LEFT_CONTROL", "SEMICOLON": "KEY_SEMICOLON", "APOSTROPHE": "KEY_APOSTROPHE",
    "GRAVE": "KEY_GRAVE", "LSHIFT": "KEY_LEFT_SHIFT", "BACKSLASH": "KEY_BACKSLASH",
    "NONUSHASH": "KEY_BACKSLASH", "COMMA": "KEY_COMMA", "PERIOD": "KEY_PERIOD", "SLASH": "KEY_SLASH",
    "RSHIFT": "KEY_RIGHT_SHIFT", "KP_MULTIPLY": "KEY_NUMPAD_MULTIPLY", "LALT": "KEY_LEFT_ALT",
    "SPACE": "KEY_SPACE", "CAPSLOCK": "KEY_CAPS_LOCK", "NUMLOCKCLEAR": "KEY_NUM_LOCK",
    "SCROLLLOCK": "KEY_SCROLL_LOCK", "KP_7": "KEY_NUMPAD7", "KP_8": "KEY_NUMPAD8", "KP_9": "KEY_NUMPAD9",
    "KP_MINUS": "KEY_NUMPAD_SUBTRACT", "KP_4": "KEY_NUMPAD4", "KP_5": "KEY_NUMPAD5", "KP_6": "KEY_NUMPAD6",
    "KP_PLUS": "KEY_NUMPAD_ADD", "KP_1": "KEY_NUMPAD1", "KP_2": "KEY_NUMPAD2", "KP_3": "KEY_NUMPAD3",
    "KP_0": "KEY_NUMPAD0", "KP_PERIOD": "KEY_NUMPAD_DECIMAL", "SYSREQ": "KEY_SYSREQ",
    "NONUSBACKSLASH": "KEY_INTL_BACKSLASH", "KP_EQUALS": "KEY_NUMPAD_EQUALS",
    "INTERNATIONAL2": "KEY_KANA", "INTERNATIONAL1": "KEY_RO", "LANG4": "KEY_HIRAGANA",
    "LANG3": "KEY_KATAKANA", "INTERNATIONAL4": "KEY_CONVERT", "INTERNATIONAL5": "KEY_NOCONVERT",
    "INTERNATIONAL3": "KEY_YEN", "KP_COMMA": "KEY_NUMPAD_COMMA", "AUDIOPREV": "KEY_PREV_TRACK",
    "AUDIONEXT": "KEY_NEXT_TRACK", "KP_ENTER": "KEY_NUMPAD_ENTER", "RCTRL": "KEY_RIGHT_CONTROL",
    "MUTE": "KEY_MUTE", "CALCULATOR": "KEY_CALCULATOR", "AUDIOPLAY": "KEY_PLAY_PAUSE",
    "AUDIOSTOP": "KEY_MEDIA_STOP", "VOLUMEDOWN": "KEY_VOLUME_DOWN", "VOLUMEUP": "KEY_VOLUME_UP",
    "AC_HOME": "KEY_WEB_HOME", "KP_DIVIDE": "KEY_NUMPAD_DIVIDE", "PRINTSCREEN": "KEY_PRINT_SCREEN",
    "RALT": "KEY_RIGHT_ALT", "PAUSE": "KEY_PAUSE", "HOME": "KEY_HOME", "UP": "KEY_UP",
    "PAGEUP": "KEY_PAGE_UP", "LEFT": "KEY_LEFT", "RIGHT": "KEY_RIGHT", "END": "KEY_END",
    "DOWN": "KEY_DOWN", "PAGEDOWN": "KEY_PAGE_DOWN", "INSERT": "KEY_INSERT", "DELETE": "KEY_DELETE",
    "LGUI": "KEY_LEFT_SUPER", "RGUI": "KEY_RIGHT_SUPER", "APPLICATION": "KEY_MENU",
    "POWER": "KEY_POWER", "SLEEP": "KEY_SLEEP", "AC_SEARCH": "KEY_WEB_SEARCH",
    "AC_BOOKMARKS": "KEY_WEB_FAVORITES", "AC_REFRESH": "KEY_WEB_REFRESH", "AC_STOP": "KEY_WEB_STOP",
    "AC_FORWARD": "KEY_WEB_FORWARD", "AC_BACK": "KEY_WEB_BACK", "COMPUTER": "KEY_MY_COMPUTER",
    "MAIL": "KEY_MAIL", "MEDIASELECT": "KEY_MEDIA_SELECT",
}
# Letters and function keys are named by rule.
for letter in "ABCDEFGHIJKLMNOPQRSTUVWXYZ":
    PHYSICAL[letter] = "KEY_" + letter
for n in range(1, 25):
    PHYSICAL["F%d" % n] = "KEY_F%d" % n

SDL_MOUSE = {"SDL_BUTTON_LEFT": "MOUSE_LEFT", "SDL_BUTTON_RIGHT": "MOUSE_RIGHT",
             "SDL_BUTTON_MIDDLE": "MOUSE_MIDDLE"}

failures = []


def fail(text):
    failures.append(text)


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8") as f:
        return f.read()


def function_body(text, signature):
    """The text of the function whose definition starts with signature."""
    start = text.find(signature)
    if start < 0:
        raise SystemExit("key_names: cannot find %r" % signature)
    depth = 0
    for i in range(text.index("{", start), len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return text[start:i]
    raise SystemExit("key_names: unbalanced %r" % signature)


def runtime_keys(root):
    """Constant name -> key number, from the scancode table."""
    table = function_body(read(root, "src/platform/sdl/scancodes.cpp"), "constexpr KeyPair kKeys[]")
    pairs = re.findall(r"\{SDL_SCANCODE_(\w+),\s*(\d+)\}", table)
    if len(pairs) < 100:
        raise SystemExit("key_names: only %d keys read from scancodes.cpp" % len(pairs))
    keys = {}
    for sdl, number in pairs:
        name = PHYSICAL.get(sdl)
        if name is None:
            fail("the runtime's key SDL_SCANCODE_%s (number %s) has no name in this test" % (sdl, number))
            continue
        number = int(number)
        if not 1 <= number <= 255:
            fail("the runtime's key %s has number %d, outside 1 to 255" % (name, number))
        if keys.setdefault(name, number) != number:
            fail("%s has two numbers in the runtime: %d and %d" % (name, keys[name], number))
    seen = {sdl for sdl, _ in pairs}
    for sdl in sorted(set(PHYSICAL) - seen):
        fail("SDL_SCANCODE_%s is named here but the runtime has no such key" % sdl)
    return keys


def runtime_mouse(root):
    body = function_body(read(root, "src/platform/sdl/sdl_host.cpp"), "int buttonNumber(")
    buttons = {}
    for sdl, number in re.findall(r"case (SDL_BUTTON_\w+): return (\d+);", body):
        if sdl in SDL_MOUSE:
            buttons[SDL_MOUSE[sdl]] = int(number)
    if len(buttons) != len(SDL_MOUSE):
        fail("the window's mouse buttons read from sdl_host.cpp: %r" % buttons)
    return buttons


def runtime_joystick(root):
    text = read(root, "src/input/input_device.cpp")
    body = function_body(text, "void JoystickDevice::update()")
    last = re.search(r"for \(int b = 1; b <= (\d+); \+\+b\)", body)
    kinds = re.search(r"type_ = joystick\(\)\.isGamepad\(\) \? (\d+) : (\d+);", text)
    if not last or not kinds:
        raise SystemExit("key_names: cannot read the joystick buttons or kinds from input_device.cpp")
    names = {"JOY_NONE": 0, "JOY_GAMEPAD": int(kinds.group(1)), "JOY_JOYSTICK": int(kinds.group(2))}
    for b in range(1, int(last.group(1)) + 1):
        names["JOY_BUTTON_%d" % b] = b
    return names


def runtime_characters(root):
    """Key number -> the character code the runtime gives for it, for the
    keys with a fixed code and the keys of the US layout whose unshifted
    character is a control character."""
    fixed = function_body(read(root, "src/input/input_driver.cpp"), "int fixedCode(int code)")
    chars = {int(k): int(c) for k, c in re.findall(r"case (\d+): return (\d+);", fixed)}
    layout = function_body(read(root, "src/input/key_layout.cpp"), "constexpr KeyRow kRows[]")
    for key, plain in re.findall(r"\{(\d+), \{(\d+),", layout):
        chars.setdefault(int(key), int(plain))
    return chars


def include_constants(root):
    """(name, value) in file order; every line is a Const, a comment or blank."""
    constants = []
    for number, line in enumerate(read(root, "compiler/include/keys.tb").splitlines(), 1):
        text = line.strip()
        if not text or text.startswith(";"):
            continue
        m = re.fullmatch(r"Const ([A-Z][A-Z0-9_]*) = (-?\d+)", text)
        if not m:
            fail("keys.tb line %d is not a Const line: %r" % (number, line))
            continue
        constants.append((m.group(1), int(m.group(2))))
    return constants


def doc_constants(root):
    rows = re.findall(r"^\| `([A-Z][A-Z0-9_]*)` \| (-?\d+) \|", read(root, "docs/commands/keys.md"), re.M)
    return [(name, int(value)) for name, value in rows]


def compare(what, expected, actual):
    for name in sorted(set(expected) - set(actual)):
        fail("%s: %s missing (runtime: %d)" % (what, name, expected[name]))
    for name in sorted(set(actual) - set(expected)):
        fail("%s: %s = %d is not a number the runtime gives" % (what, name, actual[name]))
    for name in sorted(set(expected) & set(actual)):
        if expected[name] != actual[name]:
            fail("%s: %s = %d, the runtime has %d" % (what, name, actual[name], expected[name]))


def check_compiles(compiler):
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "uses_keys.tb")
        with open(source, "w", encoding="utf-8") as f:
            f.write('Include "keys.tb"\n'
                    "If KeyHit(KEY_ESCAPE) + MouseHit(MOUSE_LEFT) + JoyHit(JOY_BUTTON_1) = CHAR_HOME Then End\n")
        run = subprocess.run([compiler, source, "--check"], capture_output=True, text=True, timeout=60)
        if run.returncode != 0:
            fail("a program including keys.tb without a path does not compile:\n" + run.stdout + run.stderr)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    constants = include_constants(root)
    names = [name for name, _ in constants]
    for name in sorted({n for n in names if names.count(n) > 1}):
        fail("keys.tb defines %s more than once" % name)
    defined = dict(constants)

    keys = runtime_keys(root)
    compare("keys.tb keys", keys, {n: v for n, v in defined.items() if n.startswith("KEY_")})
    by_number = {}
    for name, number in keys.items():
        by_number.setdefault(number, []).append(name)
    for number, both in sorted(by_number.items()):
        if len(both) > 1:
            fail("key number %d has more than one name: %s" % (number, ", ".join(sorted(both))))

    compare("keys.tb mouse buttons", runtime_mouse(root),
            {n: v for n, v in defined.items() if n.startswith("MOUSE_")})
    compare("keys.tb joystick names", runtime_joystick(root),
            {n: v for n, v in defined.items() if n.startswith("JOY_")})

    # CHAR_X is what the runtime translates KEY_X into.
    chars = runtime_characters(root)
    for name, value in defined.items():
        if not name.startswith("CHAR_"):
            continue
        key = keys.get("KEY_" + name[len("CHAR_"):])
        if key is None:
            fail("%s names no key (there is no KEY_%s)" % (name, name[len("CHAR_"):]))
        elif chars.get(key) != value:
            fail("%s = %d, the runtime gives %r for key %d" % (name, value, chars.get(key), key))
    for name in defined:
        if not re.match(r"(KEY|MOUSE|JOY|CHAR)_", name):
            fail("keys.tb defines %s, which has none of the prefixes KEY_, MOUSE_, JOY_, CHAR_" % name)

    documented = doc_constants(root)
    if documented != constants:
        for i, (a, b) in enumerate(zip(constants, documented)):
            if a != b:
                fail("keys.md and keys.tb part at entry %d: keys.tb has %s = %d, keys.md %s = %d" % (i + 1, *a, *b))
                break
        if len(documented) != len(constants):
            fail("keys.md lists %d constants, keys.tb defines %d" % (len(documented), len(constants)))

    if len(sys.argv) > 2 and sys.argv[2]:
        check_compiles(sys.argv[2])

    for text in failures:
        print("FAIL: " + text)
    if failures:
        return 1
    print("%d key names agree with the runtime and the reference" % len(constants))
    return 0


if __name__ == "__main__":
    sys.exit(main())

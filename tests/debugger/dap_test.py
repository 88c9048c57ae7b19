"""The Debug Adapter Protocol front end, driven through a whole session
over pipes: breakpoints in a main file and an included one, the stack,
locals, globals, objects and arrays, setting a variable the program then
uses, stepping over, in and out, conditional, hit-count and function
breakpoints, pausing a busy loop, a runtime error with its locals (and the window
closed while it is held), and
running back under a replay."""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dap_client import GAME, SHAPES, G, S, Client  # noqa: E402

BIN = sys.argv[1]


def start(program=GAME, args=None, replay=None, tool="tarn-run"):
    c = Client([os.path.join(BIN, tool), "--dap"])
    init = c.request("initialize", {"adapterID": "tarn", "linesStartAt1": True})
    assert init["body"]["supportsStepBack"] and init["body"]["supportsConditionalBreakpoints"]
    c.event("initialized")
    launch = {"program": program, "args": args or []}
    if replay:
        launch["replay"] = replay
    c.request("launch", launch)
    return c


def stopped(c, reason=None):
    e = c.event("stopped")["body"]
    if reason:
        assert e["reason"] == reason, e
    return e


def stack(c):
    return c.request("stackTrace", {"threadId": 1})["body"]["stackFrames"]


def scope_vars(c, frame, name):
    scopes = c.request("scopes", {"frameId": frame})["body"]["scopes"]
    ref = next(s["variablesReference"] for s in scopes if s["name"] == name)
    return variables(c, ref)


def variables(c, ref):
    return {v["name"]: v for v in c.request("variables", {"variablesReference": ref})["body"]["variables"]}


def set_breakpoints(c, path, lines):
    body = c.request("setBreakpoints", {"source": {"path": path}, "breakpoints": lines})["body"]
    assert all(b["verified"] for b in body["breakpoints"]), body
    return body


def at(frame, path, line, name):
    assert frame["source"]["path"] == path, frame
    assert frame["line"] == line, frame
    assert frame["name"] == name, frame


def main_session(replay):
    c = start(replay=replay)
    set_breakpoints(c, SHAPES, [{"line": S["twice"]}])
    set_breakpoints(c, GAME, [{"line": G["uselimit"]}])
    c.request("configurationDone")

    # Stopped in the included file, called from the main one.
    stopped(c, "breakpoint")
    frames = stack(c)
    at(frames[0], SHAPES, S["twice"], "Twice")
    at(frames[1], GAME, G["call"], "the main program")
    assert scope_vars(c, 0, "Locals")["n"]["value"] == "1"

    main_locals = scope_vars(c, 1, "Locals")
    assert main_locals["total"]["value"] == "0"
    nums = variables(c, main_locals["nums"]["variablesReference"])
    assert nums["[0]"]["value"] == "10" and nums["[1]"]["value"] == "0", nums
    ship = variables(c, main_locals["a"]["variablesReference"])
    assert ship["x"]["value"] == "7" and ship["name"]["value"] == '"alpha"', ship
    assert ship["speed"]["value"].startswith("1.5"), ship
    glob = scope_vars(c, 0, "Globals")
    assert glob["score"]["value"] == "5" and glob["title"]["value"] == '"fleet"', glob
    grid = variables(c, glob["grid"]["variablesReference"])
    assert len(grid) == 4 and grid["(0)"]["value"] == "0", grid
    objects = scope_vars(c, 0, "Objects")
    assert objects["Ship"]["value"] == "2 objects", objects
    ships = variables(c, objects["Ship"]["variablesReference"])
    assert [v["value"].split(",")[1].strip() for v in ships.values()] == ['name="alpha"', 'name="beta"'], ships

    # Expressions: fields through \, First/Last/After, Handle, arithmetic.
    def evaluate(text, frame=1):
        return c.request("evaluate", {"expression": text, "frameId": frame})["body"]["result"]
    assert evaluate("a\\x * 2 + 1") == "15"
    assert evaluate("Last Ship\\name") == '"beta"'
    assert evaluate("After First Ship = b") == "1"
    assert evaluate("Handle(a) > 0") == "1"
    assert evaluate("n * 10", 0) == "10"
    bad = c.request("evaluate", {"expression": "nums[7]", "frameId": 1}, ok=False)
    assert not bad["success"] and "outside 0 to 3" in bad["message"], bad

    # Step over inside Twice, out of it, then in again.
    c.request("next", {"threadId": 1})
    stopped(c, "step")
    at(stack(c)[0], SHAPES, S["twice"] + 1, "Twice")
    c.request("stepOut", {"threadId": 1})
    stopped(c, "step")
    at(stack(c)[0], GAME, G["call"] + 1, "the main program")
    assert scope_vars(c, 0, "Locals")["total"]["value"] == "2"
    c.request("next", {"threadId": 1})
    stopped(c, "step")
    at(stack(c)[0], GAME, G["loop"], "the main program")
    c.request("next", {"threadId": 1})
    stopped(c, "step")
    at(stack(c)[0], GAME, G["call"], "the main program")
    c.request("stepIn", {"threadId": 1})
    stopped(c, "step")
    frames = stack(c)
    at(frames[0], SHAPES, S["twice"], "Twice")
    assert len(frames) == 2

    # Without the breakpoint in Twice, on to the next one; set a variable
    # and see the program use it.
    set_breakpoints(c, SHAPES, [])
    c.request("continue", {"threadId": 1})
    stopped(c, "breakpoint")
    at(stack(c)[0], GAME, G["uselimit"], "the main program")
    locals_ref = next(s["variablesReference"] for s in c.request("scopes", {"frameId": 0})["body"]["scopes"]
                      if s["name"] == "Locals")
    variables(c, locals_ref)
    changed = c.request("setVariable", {"variablesReference": locals_ref, "name": "limit", "value": "40 + 2"})
    assert changed["body"]["value"] == "42", changed
    c.request("next", {"threadId": 1})
    stopped(c, "step")
    assert "limit 42" in c.outputs(), c.outputs()

    # Running back: one statement, then to the last hit of a breakpoint.
    c.request("stepBack", {"threadId": 1})
    stopped(c, "step")
    at(stack(c)[0], GAME, G["uselimit"], "the main program")
    assert scope_vars(c, 0, "Locals")["limit"]["value"] == "10"
    set_breakpoints(c, SHAPES, [{"line": S["return"]}])
    c.request("reverseContinue", {"threadId": 1})
    stopped(c)
    frames = stack(c)
    at(frames[0], SHAPES, S["return"], "Twice")
    assert scope_vars(c, 0, "Locals")["n"]["value"] == "3"
    set_breakpoints(c, SHAPES, [])
    set_breakpoints(c, GAME, [])
    c.request("continue", {"threadId": 1})
    assert c.event("exited")["body"]["exitCode"] == 0
    c.event("terminated")
    assert "total 12 score 5" in c.outputs(), c.outputs()
    assert c.close() == 0


def conditions_session():
    # tarn-basic --dap hands over to tarn-run.
    c = start(tool="tarn-basic")
    set_breakpoints(c, GAME, [{"line": G["loop"], "hitCondition": "3"}])
    set_breakpoints(c, "shapes.tb", [{"line": S["twice"], "condition": "n = 2"}])
    c.request("configurationDone")
    stopped(c, "breakpoint")
    at(stack(c)[0], SHAPES, S["twice"], "Twice")
    assert scope_vars(c, 0, "Locals")["n"]["value"] == "2"
    c.request("continue", {"threadId": 1})
    stopped(c, "breakpoint")
    at(stack(c)[0], GAME, G["loop"], "the main program")
    assert scope_vars(c, 0, "Locals")["i"]["value"] == "3"
    c.request("continue", {"threadId": 1})
    assert c.event("exited")["body"]["exitCode"] == 0
    assert c.close() == 0


def error_session():
    c = start(args=["fail"])
    c.request("setFunctionBreakpoints", {"breakpoints": [{"name": "Boom"}]})
    c.request("configurationDone")
    stopped(c, "function breakpoint")
    at(stack(c)[0], SHAPES, S["boom"] - 2, "Boom")
    c.request("continue", {"threadId": 1})
    e = stopped(c, "exception")
    assert "Array index out of bounds" in e["text"], e
    frames = stack(c)
    at(frames[0], SHAPES, S["boom"], "Boom")
    at(frames[1], GAME, G["uselimit"] + 1, "the main program")
    boom = scope_vars(c, 0, "Locals")
    assert boom["k"]["value"] == "2" and boom["scale"]["value"] == "3", boom
    assert scope_vars(c, 1, "Locals")["limit"]["value"] == "10"
    c.request("continue", {"threadId": 1})
    assert c.event("exited")["body"]["exitCode"] == 1
    assert c.close() == 1


def error_close_session(folder):
    # Held on a runtime error, the window is still served: closing it ends
    # the run as a continue would.
    closing = os.path.join(folder, "close_late.replay")
    with open(closing, "w") as f:
        f.write("ms 2500 close\n")
    c = start(args=["fail"], replay=closing)
    c.request("configurationDone")
    e = stopped(c, "exception")
    assert "Array index out of bounds" in e["text"], e
    assert c.event("exited")["body"]["exitCode"] == 1
    c.event("terminated")
    c.close()


def pause_session():
    c = start(args=["spin"])
    c.request("configurationDone")
    # A slow machine may not be in the loop yet: pause until it is.
    for attempt in range(50):
        time.sleep(0.2)
        c.request("pause", {"threadId": 1})
        stopped(c, "pause")
        top = stack(c)[0]
        if G["spin"] - 2 <= top["line"] <= G["spin"] + 1:
            break
        c.request("continue", {"threadId": 1})
    assert top["source"]["path"] == GAME and G["spin"] - 2 <= top["line"] <= G["spin"] + 1, top
    n = int(c.request("evaluate", {"expression": "n", "frameId": 0})["body"]["result"])
    assert 0 <= n < 1000
    # The window is still served while paused: the run ends when asked.
    c.request("terminate", {})
    c.event("terminated")
    c.close()


def stop_and_close_session(folder):
    # Stop in the program pauses it in the debugger at its line.
    c = start(args=["stop"])
    c.request("configurationDone")
    e = stopped(c, "pause")
    assert "Stop" in e["text"], e
    at(stack(c)[0], GAME, G["stop"], "the main program")
    c.request("continue", {"threadId": 1})
    assert c.event("exited")["body"]["exitCode"] == 0
    assert c.close() == 0
    # Closing the window ends a busy run under the debugger.
    closing = os.path.join(folder, "close.replay")
    with open(closing, "w") as f:
        f.write("ms 300 close\n")
    c = start(args=["spin"], replay=closing)
    c.request("configurationDone")
    c.event("exited")
    c.event("terminated")
    c.close()


def main():
    with tempfile.TemporaryDirectory() as folder:
        replay = os.path.join(folder, "none.replay")
        with open(replay, "w") as f:
            f.write("# no input: the run only needs to repeat itself\n")
        main_session(replay)
        stop_and_close_session(folder)
        error_close_session(folder)
    conditions_session()
    error_session()
    pause_session()
    print("ok")


main()

/* A save file of every type, written in one run and read back in the next
   under another spelling of its name (other case, backslashes). */
#include "tarn.h"

static tnStr* S(const char* text) { return __tnStrConst(text); }
static void say(const char* label, int value) { _fdebuglog(__tnStrConcat(S(label), __tnStrFromInt(value))); }
static void sayText(const char* label, tnStr* text) { _fdebuglog(__tnStrConcat(S(label), text)); }

/* Writes every kind of value once, in a fixed order that load must read back in exactly the same
   order. */
static void save(void) {
  _fcreatedir(S("Saves"));
  /* The name uses mixed case and a backslash; the size check below and load use other spellings of
     it. */
  int f = _fwritefile(S("Saves\\Slot1.DAT"));
  _fwritebyte(f, 200);
  _fwriteshort(f, 40000);
  _fwriteint(f, -123456789);
  _fwritefloat(f, 3.25f);
  _fwritestring(f, S("Sir Robin"));
  /* An empty string is written as well, so reading it back checks a zero-length entry. */
  _fwritestring(f, S(""));
  _fwriteline(f, S("level=3"));
  /* An int at offset 0 and a float at offset 4 fill the 8-byte bank exactly, and all 8 bytes go to
     the file. */
  int bank = _fcreatebank(8);
  _fpokeint(bank, 0, 0x01020304);
  _fpokefloat(bank, 4, -0.5f);
  say("bank bytes written: ", _fwritebytes(bank, f, 0, 8));
  say("position: ", _ffilepos(f));
  _fclosefile(f);
  say("saved: ", _ffilesize(S("Saves/Slot1.DAT")));
}

static void load(void) {
  int f = _freadfile(S("SAVES\\slot1.dat"));
  say("opened: ", f != 0);
  say("byte: ", _freadbyte(f));
  say("short: ", _freadshort(f));
  say("int: ", _freadint(f));
  /* The float is scaled by 1000 before truncation, so 3.25 logs as the integer 3250. */
  say("float x 1000: ", (int)(_freadfloat(f) * 1000.0f));
  sayText("string: ", _freadstring(f));
  sayText("empty: [", __tnStrConcat(_freadstring(f), S("]")));
  sayText("line: ", _freadline(f));
  int bank = _fcreatebank(8);
  say("bank bytes read: ", _freadbytes(bank, f, 0, 8));
  say("peek int: ", _fpeekint(bank, 0));
  say("peek float x 1000: ", (int)(_fpeekfloat(bank, 4) * 1000.0f));
  say("eof: ", _feof(f));
  /* This read comes after the end of the file, and the logged value shows what such a read gives. */
  say("past the end: ", _freadint(f));
  _fclosefile(f);
}

int main(void) {
  _fchangedir(_fcommandline());
  /* Whether the save exists picks the run: the first run saves and the next one loads. */
  if (_ffiletype(S("saves/slot1.dat")) == 0) {
    save();
  } else {
    load();
  }
  return 0;
}

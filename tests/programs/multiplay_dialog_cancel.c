/* The setup dialog, driven by a replay, goes through its dead ends and is
   cancelled: Enter and Escape do nothing, the TCP/IP question is cancelled,
   "Create new game" is pressed while disabled, then with a connection but no
   name (the request box is dismissed with Enter), and at last Cancel. The
   program gets 0, its screen back as it was, none of the dialog's clicks
   and keys, and still the key it was pressed before the dialog opened. */
#include "../multiplay/peers/dialog_screen.h"

int main(void) {
  _fdelay(50); /* its pump takes the key of the replay's frame 0 */
  drawScreen();
  int r = _fstartnetgame();
  say(cat(S("start "), I(r)));
  checkScreen();
  say(cat(S("mouse "), I(_fmousehit(1))));
  say(cat(S("enter "), I(_fkeyhit(28))));
  say(cat(S("kept "), I(_fkeyhit(30))));
  say(cat(S("queued "), I(_fgetkey())));
  say(cat(S("then "), I(_fgetkey())));
  return 0;
}

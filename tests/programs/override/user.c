/*
 * Reaches _fmillisecs both by a direct call and as a returned function pointer.
 */
#include "tarn.h"
int callMilliSecs(void) { return _fmillisecs(); }
int (*milliSecsPointer(void))(void) { return _fmillisecs; }

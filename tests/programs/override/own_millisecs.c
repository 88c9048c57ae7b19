/*
 * Supplies a module-level _fmillisecs that always returns the fixed value 4242.
 */
#include "tarn.h"
int _fmillisecs(void) { return 4242; }

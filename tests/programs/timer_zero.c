/* A timer of 0 hertz is an integer division by zero. */
#include "tarn.h"
int main(void) { _fcreatetimer(0); return 0; }

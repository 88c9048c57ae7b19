/* A name that neither the module nor the runtime defines stops the link. */
#include "tarn.h"
void _fnosuchcommand(int);
int main(void) { _fnosuchcommand(1); return 0; }

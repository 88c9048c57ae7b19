/* An empty RuntimeError message is still reported. */
#include "tarn.h"
int main(void) { _fruntimeerror(__tnStrConst("")); return 0; }

/* A program that returns from its entry ends with the halt report. */
#include "tarn.h"
int main(void) { return 0; }

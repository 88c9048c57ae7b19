// The start-up executable: everything happens in the entry function.
#include "startup/entry.h"

int main(int argc, char** argv) {
  tarn::setProcessArguments(argc, argv);
  _tnWinMain();
}

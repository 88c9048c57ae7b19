/* The empty program of the start-up benchmark: it ends at once, so a run of
   its bound game is the runtime's start-up and shutdown alone. */
int main(void) { return 0; }

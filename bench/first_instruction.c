/* The program of the start-up benchmark that times a start alone: its first
   instruction ends the process at once (the exit_group system call), so a
   run of its bound game is exec to the program's first instruction, without
   the runtime's shutdown. */
int main(void) {
  __asm__ volatile("int $0x80" : : "a"(252), "b"(0));
  return 0;
}

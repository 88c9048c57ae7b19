/* Objects: 100,000 particles (each allocated, in a linked list) moved through
   100 frames. */
#include <stdio.h>
#include <stdlib.h>
typedef struct Particle { float x, y, vx, vy; int life; struct Particle* next; } Particle;
int main(void) {
  Particle* first = 0;
  /* tail points at the link the next particle goes into, so appending needs no walk and the list
     keeps creation order. */
  Particle** tail = &first;
  for (int i = 1; i <= 100000; ++i) {
    Particle* p = malloc(sizeof *p);
    p->x = i % 640; p->y = i % 480;
    p->vx = (i % 7) - 3; p->vy = (i % 5) - 2;
    p->life = 50 + i % 100;
    p->next = 0;
    *tail = p;
    tail = &p->next;
  }
  for (int frame = 1; frame <= 100; ++frame)
    for (Particle* p = first; p; p = p->next) {
      p->x += p->vx; p->y += p->vy;
      /* A particle outside 0..640 or 0..480 reverses that velocity; vy then grows by 0.05 each
         frame. */
      if (p->x < 0 || p->x > 640) p->vx = -p->vx;
      if (p->y < 0 || p->y > 480) p->vy = -p->vy;
      p->vy += 0.05f;
      /* When life counts down to 0, it restarts at 100 and the particle returns to y = 0. */
      if (--p->life == 0) { p->life = 100; p->y = 0; }
    }
  int sum = 0;
  for (Particle* p = first; p; p = p->next) sum += (int)__builtin_lrintf(p->x) + (int)__builtin_lrintf(p->y) + p->life;
  printf("result %d\n", sum);
  return 0;
}

/* Nebula Raid's stress mode: the screen filled with animated power-up gems
   that bounce off the edges and off each other. Pairs are found through a
   grid of cells, so each gem is only tested against its neighbours, and the
   runtime's pixel-exact ImagesCollide decides every close pair. */
#include "arcade.h"

/* Gem: x#, y#, vx#, vy#, kind, anim, flash */
enum { G_X, G_Y, G_VX, G_VY, G_KIND, G_ANIM, G_FLASH };
static TN_TYPE(Gem, 7, F_, F_, F_, F_, I_, I_, I_);
static Obj* g;

#define GEM 16
#define CELL 16
#define COLS (SCREEN_W / CELL + 1)
#define ROWS (SCREEN_H / CELL + 1)
#define MAX_GEMS 10000

static Obj* items[MAX_GEMS];
static int nextInCell[MAX_GEMS], cellHead[COLS * ROWS], itemCount, gems, collisions;

static int cellOf(float v, int cells) {
  int c = (int)v / CELL;
  return c < 0 ? 0 : (c >= cells ? cells - 1 : c);
}

void stressStart(int count) {
  int k;
  gems = count;
  for (k = 0; k < count; ++k) {
    Obj* o = __tnObjNew(&Gem);
    FF(o, G_X) = _frnd(GEM / 2, SCREEN_W - GEM / 2);
    FF(o, G_Y) = _frnd(30 + GEM / 2, SCREEN_H - GEM / 2);
    FF(o, G_VX) = _frnd(-2.0f, 2.0f);
    FF(o, G_VY) = _frnd(-2.0f, 2.0f);
    FI(o, G_KIND) = k % 3;
    FI(o, G_ANIM) = _frand(0, 23);
  }
}

static void bounce(Obj* a, Obj* c) {
  float dx = FF(c, G_X) - FF(a, G_X), dy = FF(c, G_Y) - FF(a, G_Y);
  float dvx = FF(c, G_VX) - FF(a, G_VX), dvy = FF(c, G_VY) - FF(a, G_VY), t;
  /* Only gems that move towards each other swap their speeds, so a pair
     that overlaps does not stick together. */
  if (dx * dvx + dy * dvy >= 0.0f) return;
  t = FF(a, G_VX);
  FF(a, G_VX) = FF(c, G_VX);
  FF(c, G_VX) = t;
  t = FF(a, G_VY);
  FF(a, G_VY) = FF(c, G_VY);
  FF(c, G_VY) = t;
  FI(a, G_FLASH) = FI(c, G_FLASH) = 8;
}

static void collide(void) {
  int i, k, cx, cy, nx, ny;
  for (k = 0; k < COLS * ROWS; ++k) cellHead[k] = -1;
  for (i = 0; i < itemCount; ++i) {
    k = cellOf(FF(items[i], G_Y), ROWS) * COLS + cellOf(FF(items[i], G_X), COLS);
    nextInCell[i] = cellHead[k];
    cellHead[k] = i;
  }
  for (i = 0; i < itemCount; ++i) {
    Obj* a = items[i];
    float ax = FF(a, G_X), ay = FF(a, G_Y);
    int fa = (FI(a, G_ANIM) / 6) & 3;
    cx = cellOf(ax, COLS);
    cy = cellOf(ay, ROWS);
    for (ny = cy - 1; ny <= cy + 1; ++ny) {
      if (ny < 0 || ny >= ROWS) continue;
      for (nx = cx - 1; nx <= cx + 1; ++nx) {
        int j;
        if (nx < 0 || nx >= COLS) continue;
        for (j = cellHead[ny * COLS + nx]; j >= 0; j = nextInCell[j]) {
          Obj* c;
          float dx, dy;
          if (j <= i) continue;
          c = items[j];
          dx = FF(c, G_X) - ax;
          dy = FF(c, G_Y) - ay;
          if (dx >= GEM || dx <= -GEM || dy >= GEM || dy <= -GEM) continue;
          if (_fimagescollide(imgBonus[FI(a, G_KIND)], (int)ax, (int)ay, fa, imgBonus[FI(c, G_KIND)],
                              (int)FF(c, G_X), (int)FF(c, G_Y), (FI(c, G_ANIM) / 6) & 3)) {
            collisions++;
            bounce(a, c);
          }
        }
      }
    }
  }
}

void stressFrame(void) {
  int more;
  itemCount = 0;
  for (more = __tnObjEachFirst(&g, &Gem); more; more = __tnObjEachNext(&g)) {
    float x = FF(g, G_X) + FF(g, G_VX), y = FF(g, G_Y) + FF(g, G_VY);
    if (x < GEM / 2 || x > SCREEN_W - GEM / 2) FF(g, G_VX) = -FF(g, G_VX);
    if (y < 30 + GEM / 2 || y > SCREEN_H - GEM / 2) FF(g, G_VY) = -FF(g, G_VY);
    FF(g, G_X) = x;
    FF(g, G_Y) = y;
    FI(g, G_ANIM)++;
    if (FI(g, G_FLASH) > 0) FI(g, G_FLASH)--;
    if (itemCount < MAX_GEMS) items[itemCount++] = g;
  }
  collisions = 0;
  collide();

  drawBackdrop();
  for (more = __tnObjEachFirst(&g, &Gem); more; more = __tnObjEachNext(&g)) {
    int x = (int)FF(g, G_X), y = (int)FF(g, G_Y);
    _fdrawimage(imgBonus[FI(g, G_KIND)], x, y, (FI(g, G_ANIM) / 6) & 3);
    if (FI(g, G_FLASH) > 4) _fdrawimage(imgPellet, x, y, 1);
  }
  _fcolor(0, 0, 0);
  _frect(0, 0, SCREEN_W, 24, 1);
  textAt(fontHud, 10, 3, cat(S("SPRITES "), num(gems)), 0, 255, 255, 255);
  textAt(fontHud, 630 - _fstringwidth(S("HITS 00000")), 3, cat(S("HITS "), padded(collisions, 5)), 0, 255, 210, 60);
}

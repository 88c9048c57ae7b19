/* Nebula Raid: the game itself. Enemies, bullets, explosions and power-ups
   are objects of user types in the runtime's per-type lists, walked with
   Each loops; the waves are Data records read with Restore and Read. Every
   position is a function of the frame count and the scripted or real input,
   so a demo run is the same on every machine. */
#include "arcade.h"

/* Enemy: x#, y#, kind, anim, hp, path, age, baseX#, baseY#, speed#, fire, flash, index */
enum { E_X, E_Y, E_KIND, E_ANIM, E_HP, E_PATH, E_AGE, E_BX, E_BY, E_SPEED, E_FIRE, E_FLASH, E_INDEX };
/* Fields by index: E_AGE counts frames and stays negative while the enemy waits to enter. E_BX and
   E_BY are its base place, E_FLASH is a hit-flash countdown, and E_INDEX is its place within its
   group. E_FIRE is the per-mille chance to fire, except for the mothership, where it holds its
   starting hit points. */
static TN_TYPE(Enemy, 13, F_, F_, I_, I_, I_, I_, I_, F_, F_, F_, I_, I_, I_);
/* Bullet (the player's) and Shot (the enemies'): x#, y#, vx#, vy#, anim */
enum { B_X, B_Y, B_VX, B_VY, B_ANIM };
/* Player bullets; Shot below uses the same B_ field indices. */
static TN_TYPE(Bullet, 5, F_, F_, F_, F_, I_);
static TN_TYPE(Shot, 5, F_, F_, F_, F_, I_);
/* Boom: x#, y#, frame, tick, delay */
enum { X_X, X_Y, X_FRAME, X_TICK, X_DELAY };
/* A Boom waits X_DELAY frames, then shows each of its 8 frames for 4 ticks and is deleted after
   the last. */
static TN_TYPE(Boom, 5, F_, F_, I_, I_, I_);
/* Bonus: x#, y#, kind, age */
enum { P_X, P_Y, P_KIND, P_AGE };
/* P_KIND picks the effect on pickup: 0 raises the weapon, 1 gives a shield, 2 gives a ship. */
static TN_TYPE(Bonus, 4, F_, F_, I_, I_);

/* Each loops keep their object in a variable of their own. */
static Obj *e, *e2, *b, *s, *x, *p;

/* DI records carry tag 1 with an int, DF records tag 2 with a float; the waves table ends with a
   tag-0 record. */
typedef struct {
  int tag;
  union {
    int i;
    float f;
    const char* t;
  } v;
} DataRec;
#define DI(n) {1, {.i = (n)}}
#define DF(n) {2, {.f = (n)}}

/* The waves: the number of groups, then per group the kind (0 saucer, 1 bug,
   2 spinner, 3 mothership), how many, the path (0 formation, 1 sweep from the
   left, 2 from the right, 3 diving, 5 the mothership's patrol), the row, the speed, hit points, and the chance to
   fire in a thousand per frame. After the last wave they come round again,
   faster and angrier. */
static DataRec waves[] = {
  DI(2), DI(0), DI(8), DI(0), DI(100), DF(1.0f), DI(1), DI(4),
         DI(1), DI(6), DI(1), DI(190), DF(1.8f), DI(1), DI(3),
  DI(2), DI(0), DI(6), DI(0), DI(80), DF(1.0f), DI(1), DI(5),
         DI(1), DI(6), DI(1), DI(180), DF(2.0f), DI(1), DI(4),
  DI(2), DI(1), DI(8), DI(1), DI(110), DF(2.2f), DI(1), DI(6),
         DI(1), DI(8), DI(2), DI(200), DF(2.2f), DI(1), DI(6),
  DI(2), DI(2), DI(6), DI(3), DI(0), DF(1.3f), DI(3), DI(7),
         DI(0), DI(8), DI(0), DI(70), DF(1.0f), DI(2), DI(5),
  DI(3), DI(3), DI(1), DI(5), DI(110), DF(1.0f), DI(60), DI(0),
         DI(1), DI(8), DI(1), DI(220), DF(2.6f), DI(2), DI(5),
         DI(2), DI(4), DI(3), DI(0), DF(1.6f), DI(4), DI(6),
  {0, {0}}};
/* Must equal the number of wave records in the table, since spawnWave wraps the wave number with
   it. */
#define WAVES 5

int score, lives, wave, hudHigh, startWave = 1;
float playerX, playerY;
/* Frame countdowns: cooldown until the next volley, shield and invulnerable protection, respawn
   delay, overTimer until playFrame reports the end, and banner for the wave title. */
static int weapon, cooldown, shield, invulnerable, respawn, overTimer, banner, playerAnim;
/* formationSway counts every frame so all formation enemies sway in step; nextLife is the score
   that earns the next ship. */
static int formationSway, nextLife, shake;

/* Indexed by enemy kind, 0 to 3. */
static const int points[4] = {100, 150, 250, 5000};

static float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
static int iabs(int v) { return v < 0 ? -v : v; }
static float fabsf_(float v) { return v < 0 ? -v : v; }

/* Counts enemies still waiting to enter as well, so a wave is not over until every one has
   appeared and died. */
int enemyCount(void) {
  int n = 0, more;
  for (more = __tnObjEachFirst(&e2, &Enemy); more; more = __tnObjEachNext(&e2)) n++;
  return n;
}

/* Fills at most max slots, skipping enemies that are waiting to enter or are above or below the
   screen, and returns how many it wrote. */
int enemyPositions(int* xs, int* ys, int max) {
  int n = 0, more;
  for (more = __tnObjEachFirst(&e2, &Enemy); more && n < max; more = __tnObjEachNext(&e2)) {
    if (FI(e2, E_AGE) < 0 || FF(e2, E_Y) < 0.0f || FF(e2, E_Y) > SCREEN_H) continue;
    xs[n] = (int)FF(e2, E_X);
    ys[n++] = (int)FF(e2, E_Y);
  }
  return n;
}

static void boom(float bx, float by, int delay) {
  Obj* o = __tnObjNew(&Boom);
  FF(o, X_X) = bx;
  FF(o, X_Y) = by;
  FI(o, X_DELAY) = delay;
}

/* Pan maps x 0 to 640 onto -1 to 1, so a blast at x 480 pans 0.5. */
static void explodeSound(float at) {
  int ch = _fplaysound(sndExplode);
  _fchannelpitch(ch, _frand(16000, 26000));
  _fchannelpan(ch, (at - 320.0f) / 320.0f);
}

/* round counts trips through the table and skip picks the record: wave 7 gives round 1 and skip 1,
   so it replays the second wave at speed ×1.15, one more hit point and +2 per-mille fire chance. */
static void spawnWave(void) {
  int round = (wave - 1) / WAVES, skip = (wave - 1) % WAVES, groups, g, i;
  __tnRestore(waves);
  /* Read past the earlier waves' records. */
  while (skip-- > 0) {
    groups = __tnReadInt();
    /* Each group holds seven values after the wave's group count. */
    for (g = 0; g < groups * 7; ++g) __tnReadInt();
  }
  groups = __tnReadInt();
  for (g = 0; g < groups; ++g) {
    int kind = __tnReadInt(), count = __tnReadInt(), path = __tnReadInt(), row = __tnReadInt();
    float speed = __tnReadFloat() * (1.0f + 0.15f * round);
    int hp = __tnReadInt() + round, fire = __tnReadInt() + 2 * round;
    for (i = 0; i < count; ++i) {
      Obj* o = __tnObjNew(&Enemy);
      FI(o, E_KIND) = kind;
      FI(o, E_PATH) = path;
      FI(o, E_HP) = hp;
      /* The mothership fires by its own clock and keeps its full strength
         here for its gauge. */
      FI(o, E_FIRE) = kind == 3 ? hp : fire;
      FF(o, E_SPEED) = speed;
      FI(o, E_INDEX) = i;
      /* Staggered entry: in group 0 on path 0, enemy 3 starts at -68 and enters 68 frames later;
         other paths space enemies 14 frames apart, and each further group comes 40 frames later. */
      FI(o, E_AGE) = -50 - i * (path == 0 ? 6 : 14) - g * 40;
      /* Centres the group on x 320: with 8 enemies 54 apart, enemy 0 sits at 131 and enemy 7 at
         509. */
      FF(o, E_BX) = 320.0f + (i - (count - 1) * 0.5f) * (path == 3 ? 90.0f : 54.0f);
      FF(o, E_BY) = (float)row;
      /* Parked off screen until its age reaches 0 and placeEnemy moves it. */
      FF(o, E_X) = -100.0f;
      FF(o, E_Y) = -100.0f;
    }
  }
  /* While banner is 60 or more, ordinary enemies hold fire, and no new wave starts until banner
     reaches 0. */
  banner = 110;
}

void clearPlay(void) {
  __tnObjDeleteEach(&Enemy);
  __tnObjDeleteEach(&Bullet);
  __tnObjDeleteEach(&Shot);
  __tnObjDeleteEach(&Boom);
  __tnObjDeleteEach(&Bonus);
}

void newGame(void) {
  clearPlay();
  score = 0;
  lives = 3;
  wave = startWave;
  weapon = 1;
  cooldown = shield = respawn = overTimer = shake = 0;
  invulnerable = 120;
  nextLife = 10000;
  playerX = 320.0f;
  playerY = 430.0f;
  spawnWave();
}

void endGame(void) { clearPlay(); }

/* Where an enemy is at its age: a function of the path alone. */
static void placeEnemy(Obj* o) {
  /* Path 0 swoops in over 60 frames: with row 100 at age 30, t is 0.5 and y is -30 + 130 × 0.5 =
     35; after that it sways with the shared formation clock. */
  int age = FI(o, E_AGE), idx = FI(o, E_INDEX);
  float bx = FF(o, E_BX), by = FF(o, E_BY), speed = FF(o, E_SPEED), t;
  switch (FI(o, E_PATH)) {
    case 0:
      if (age < 60) {
        t = age / 60.0f;
        FF(o, E_X) = bx + _fsin(age * 6.0f) * 80.0f * (1.0f - t);
        FF(o, E_Y) = -30.0f + (by + 30.0f) * t;
      } else {
        FF(o, E_X) = bx + _fsin(formationSway * speed) * 60.0f;
        FF(o, E_Y) = by + _fsin(age * 3.0f + idx * 40.0f) * 6.0f;
      }
      break;
    case 1:
    case 2:
      /* t wraps every 720 units, running from -40 to 680: at speed 1.8 and age 100, 100 × 2.7 =
         270, so t is 230. Path 2 mirrors it from the right. */
      t = __tnFMod(age * speed * 1.5f, 720.0f) - 40.0f;
      FF(o, E_X) = FI(o, E_PATH) == 1 ? t : SCREEN_W - t;
      FF(o, E_Y) = by + _fsin(age * 3.0f + idx * 25.0f) * 40.0f;
      break;
    case 3:
      FF(o, E_X) = bx + _fsin(age * 2.0f + idx * 60.0f) * 60.0f;
      /* Falls speed pixels per frame and wraps from 510 back to -30. */
      FF(o, E_Y) = __tnFMod(age * speed, 540.0f) - 30.0f;
      break;
    case 5:
      /* The mothership comes down to its row and patrols across it. */
      FF(o, E_Y) = age < 120 ? -60.0f + (by + 60.0f) * age / 120.0f : by + _fsin(age * 1.5f) * 20.0f;
      /* Swings between x 90 and 550. */
      FF(o, E_X) = 320.0f + _fsin(age * 0.7f) * 230.0f;
      break;
    default:
      /* Diving out of the formation at the player; off the bottom it comes
         back in from the top to its place. */
      FF(o, E_Y) += 3.4f;
      FF(o, E_X) += clampf((playerX - FF(o, E_X)) * 0.04f, -2.2f, 2.2f) + _fsin(age * 5.0f) * 1.2f;
      if (FF(o, E_Y) > SCREEN_H + 30) {
        /* Back to path 0 at age 0, so it swoops in again to its formation place. */
        FI(o, E_PATH) = 0;
        FI(o, E_AGE) = 0;
      }
      break;
  }
}

/* Returns the image and sets its frame; collisions and drawing both use it, so hits match what is
   shown. Spinners step through 16 images, one every 3 frames. */
static int enemyImage(Obj* o, int* frame) {
  int kind = FI(o, E_KIND);
  if (kind == 2) {
    *frame = 0;
    return imgSpin[(FI(o, E_AGE) / 3) & 15];
  }
  *frame = (FI(o, E_ANIM) / (kind == 3 ? 10 : 6)) & 3;
  return imgEnemy[kind];
}

static void enemyFires(Obj* o) {
  float ex = FF(o, E_X), ey = FF(o, E_Y);
  int kind = FI(o, E_KIND), k;
  /* Spinners fire three shots, every other kind one. */
  for (k = 0; k < (kind == 2 ? 3 : 1); ++k) {
    Obj* o2 = __tnObjNew(&Shot);
    FF(o2, B_X) = ex;
    FF(o2, B_Y) = ey + 10.0f;
    if (kind == 1 || kind == 3) {
      /* Bugs and the mothership aim at the player at speed 3.2; len is kept at least 1 so a shot
         fired on top of the ship cannot divide by zero. */
      float dx = playerX - ex, dy = playerY - ey, len = _fsqr(dx * dx + dy * dy);
      if (len < 1.0f) len = 1.0f;
      FF(o2, B_VX) = dx / len * 3.2f;
      FF(o2, B_VY) = dy / len * 3.2f;
    } else {
      /* Spinner shots spread with vx -1.3, 0 and 1.3; saucer shots fall straight down. */
      FF(o2, B_VX) = (k - (kind == 2 ? 1 : 0)) * 1.3f;
      FF(o2, B_VY) = 3.0f;
    }
  }
  if (_frand(1, 3) == 1) playAt(sndEnemyShot, ex, 18000, 26000);
}

/* The mothership fires a fan of seven, and between fans at the player. */
static void mothershipFires(Obj* o) {
  int age = FI(o, E_AGE), k;
  float ex = FF(o, E_X), ey = FF(o, E_Y) + 30.0f;
  /* Holds fire until 150 frames, after its 120-frame descent. */
  if (age < 150) return;
  if (age % 90 == 0) {
    /* k × 14 sets the angle from straight down: sin gives vx and cos gives vy, so k = 0 falls
       straight. */
    for (k = -3; k <= 3; ++k) {
      Obj* o2 = __tnObjNew(&Shot);
      FF(o2, B_X) = ex;
      FF(o2, B_Y) = ey;
      FF(o2, B_VX) = _fsin(k * 14.0f) * 3.0f;
      FF(o2, B_VY) = _fcos(k * 14.0f) * 3.0f;
    }
    playAt(sndEnemyShot, ex, 12000, 14000);
  } else if (age % 90 == 45) {
    enemyFires(o);
  }
}

static void dropBonus(float bx, float by) {
  Obj* o;
  /* 14 drops in 100 kills; of those, 15 in 100 give a ship, and the rest pick kind 0 or 1. */
  if (_frand(1, 100) > 14) return;
  o = __tnObjNew(&Bonus);
  FF(o, P_X) = bx;
  FF(o, P_Y) = by;
  FI(o, P_KIND) = _frand(1, 100) <= 15 ? 2 : _frand(0, 1);
}

static void killEnemy(Obj* o) {
  float ex = FF(o, E_X), ey = FF(o, E_Y);
  /* Points are read before a mothership's kind is rewritten below, so it still scores 5000. */
  score += points[FI(o, E_KIND)];
  boom(ex, ey, 0);
  if (FI(o, E_KIND) == 2) {
    boom(ex - 10.0f, ey + 6.0f, 4);
    boom(ex + 10.0f, ey - 6.0f, 8);
  }
  /* A mothership bursts into 12 blasts staggered 5 frames apart and gets an extra bonus roll. */
  if (FI(o, E_KIND) == 3) {
    int k;
    for (k = 0; k < 12; ++k)
      boom(ex + _fsin(k * 67.0f) * 40.0f, ey + _fcos(k * 41.0f) * 30.0f, k * 5);
    shake = 40;
    FI(o, E_KIND) = 1; /* it drops what a bug would */
    dropBonus(ex, ey);
  }
  explodeSound(ex);
  dropBonus(ex, ey);
  __tnObjDelete(o);
}

/* Costs a life and a weapon level; overTimer starts only when the last life goes. */
static void killPlayer(void) {
  boom(playerX, playerY, 0);
  boom(playerX - 14.0f, playerY + 8.0f, 6);
  boom(playerX + 14.0f, playerY - 4.0f, 12);
  playAt(sndDie, playerX, 20000, 23000);
  shake = 24;
  lives--;
  if (weapon > 1) weapon--;
  respawn = 90;
  if (lives <= 0) overTimer = 180;
}

static int playerFrame(void) { return (playerAnim / 4) % 3; }

/* During respawn the ship neither moves nor fires, and its shield and invulnerable counters are
   frozen. */
static void movePlayer(const Controls* in) {
  playerAnim++;
  if (respawn > 0) {
    if (--respawn == 0 && lives > 0) {
      playerX = 320.0f;
      playerY = 430.0f;
      invulnerable = 150;
    }
    return;
  }
  if (lives <= 0) return;
  /* Keeps the ship 18 pixels inside each side and in the lower part of the screen. */
  playerX = clampf(playerX + in->dx * 5.0f, 18.0f, SCREEN_W - 18.0f);
  playerY = clampf(playerY + in->dy * 4.0f, 250.0f, SCREEN_H - 40.0f);
  if (cooldown > 0) cooldown--;
  if (in->fire && cooldown == 0) {
    /* Weapon 1 fires one bullet, 2 fires two at ±7, 3 fires three at -10, 0 and +10 that spread
       with vx ±1.6. */
    int k, n = weapon == 1 ? 1 : (weapon == 2 ? 2 : 3);
    for (k = 0; k < n; ++k) {
      Obj* o = __tnObjNew(&Bullet);
      float off = n == 2 ? (k ? 7.0f : -7.0f) : (float)((k - 1) * 10);
      FF(o, B_X) = playerX + (n == 1 ? 0.0f : off);
      FF(o, B_Y) = playerY - 16.0f;
      FF(o, B_VX) = n == 3 ? (k - 1) * 1.6f : 0.0f;
      FF(o, B_VY) = -9.0f;
    }
    /* With fire held, a volley goes every 7 frames: the counter falls from 7 to 0 over the next 7
       frames. */
    cooldown = 7;
    playAt(sndShoot, playerX, 20000, 24000);
  }
  if (shield > 0) shield--;
  if (invulnerable > 0) invulnerable--;
}

static int playerAlive(void) { return respawn == 0 && lives > 0; }

static void updateBullets(void) {
  int more, m2, hit, frame;
  for (more = __tnObjEachFirst(&b, &Bullet); more; more = __tnObjEachNext(&b)) {
    float bx = FF(b, B_X) + FF(b, B_VX), by = FF(b, B_Y) + FF(b, B_VY);
    FF(b, B_X) = bx;
    FF(b, B_Y) = by;
    FI(b, B_ANIM)++;
    if (by < -12.0f) {
      __tnObjDelete(b);
      continue;
    }
    hit = 0;
    /* The loop stops at the first hit, so a bullet harms at most one enemy. */
    for (m2 = __tnObjEachFirst(&e, &Enemy); m2 && !hit; m2 = __tnObjEachNext(&e)) {
      int img;
      if (FI(e, E_AGE) < 0) continue;
      /* A cheap box test first; only close pairs reach the pixel test. */
      if (fabsf_(FF(e, E_X) - bx) > 52.0f || fabsf_(FF(e, E_Y) - by) > 54.0f) continue;
      img = enemyImage(e, &frame);
      if (!_fimagescollide(imgLaser, (int)bx, (int)by, 0, img, (int)FF(e, E_X), (int)FF(e, E_Y), frame)) continue;
      hit = 1;
      /* Flashes only on a hit; updateEnemies lowers it to 3 in the same frame. */
      FI(e, E_FLASH) = 4;
      if (--FI(e, E_HP) <= 0) {
        killEnemy(e);
      } else {
        playAt(sndHit, bx, 20000, 26000);
      }
    }
    if (hit) __tnObjDelete(b);
  }
}

static void updateEnemies(void) {
  int more, frame;
  for (more = __tnObjEachFirst(&e, &Enemy); more; more = __tnObjEachNext(&e)) {
    FI(e, E_AGE)++;
    FI(e, E_ANIM)++;
    if (FI(e, E_FLASH) > 0) FI(e, E_FLASH)--;
    if (FI(e, E_AGE) < 0) continue;
    /* A settled formation enemy dives with chance (2 + wave) in 3000 per frame, 1 in 1000 on wave
       1. */
    if (FI(e, E_PATH) == 0 && FI(e, E_AGE) > 150 && playerAlive() && _frand(1, 3000) <= 2 + wave)
      FI(e, E_PATH) = 4;
    placeEnemy(e);
    if (FI(e, E_KIND) == 3) {
      if (playerAlive()) mothershipFires(e);
    } else if (FF(e, E_Y) > 10.0f && FF(e, E_Y) < 340.0f && playerAlive() && banner < 60 &&
               _frand(1, 1000) <= FI(e, E_FIRE)) {
      enemyFires(e);
    }
    /* A collision with shield or invulnerability still destroys the enemy but spares the ship. */
    if (playerAlive() && fabsf_(FF(e, E_X) - playerX) < 64.0f && fabsf_(FF(e, E_Y) - playerY) < 64.0f) {
      int img = enemyImage(e, &frame);
      if (_fimagescollide(imgPlayer, (int)playerX, (int)playerY, playerFrame(), img, (int)FF(e, E_X),
                          (int)FF(e, E_Y), frame)) {
        if (shield == 0 && invulnerable == 0) killPlayer();
        /* Ramming takes out anything but the mothership. */
        if (FI(e, E_KIND) != 3) killEnemy(e);
      }
    }
  }
}

static void updateShots(void) {
  int more;
  for (more = __tnObjEachFirst(&s, &Shot); more; more = __tnObjEachNext(&s)) {
    float sx = FF(s, B_X) + FF(s, B_VX), sy = FF(s, B_Y) + FF(s, B_VY);
    FF(s, B_X) = sx;
    FF(s, B_Y) = sy;
    FI(s, B_ANIM)++;
    /* Shots are dropped below the screen or past either side. */
    if (sy > SCREEN_H + 8 || sx < -8.0f || sx > SCREEN_W + 8) {
      __tnObjDelete(s);
      continue;
    }
    if (!playerAlive()) continue;
    /* A shield absorbs any shot within a 24-pixel box, without a pixel test. */
    if (shield > 0) {
      if (fabsf_(sx - playerX) < 24.0f && fabsf_(sy - playerY) < 24.0f) {
        playAt(sndHit, sx, 30000, 36000);
        __tnObjDelete(s);
      }
      continue;
    }
    /* While invulnerable, shots pass through the ship. */
    if (invulnerable > 0 || fabsf_(sx - playerX) > 20.0f || fabsf_(sy - playerY) > 20.0f) continue;
    if (_fimagescollide(imgPlayer, (int)playerX, (int)playerY, playerFrame(), imgPellet, (int)sx, (int)sy, 0)) {
      __tnObjDelete(s);
      killPlayer();
    }
  }
}

static void updateBonuses(void) {
  int more;
  for (more = __tnObjEachFirst(&p, &Bonus); more; more = __tnObjEachNext(&p)) {
    FI(p, P_AGE)++;
    FF(p, P_Y) += 1.4f;
    FF(p, P_X) += _fsin(FI(p, P_AGE) * 4.0f) * 0.8f;
    if (FF(p, P_Y) > SCREEN_H + 10) {
      __tnObjDelete(p);
      continue;
    }
    /* Pickups need the ship alive; effects cap the weapon at 3 and lives at 6, and the shield
       lasts 600 frames. */
    if (playerAlive() && _fimagesoverlap(imgPlayer, (int)playerX, (int)playerY, imgBonus[FI(p, P_KIND)],
                                         (int)FF(p, P_X), (int)FF(p, P_Y))) {
      switch (FI(p, P_KIND)) {
        case 0: weapon = weapon < 3 ? weapon + 1 : 3; break;
        case 1: shield = 600; break;
        default: lives = lives < 6 ? lives + 1 : 6; break;
      }
      score += 50;
      playAt(sndPowerup, FF(p, P_X), 21000, 23000);
      __tnObjDelete(p);
    }
  }
}

static void updateBooms(void) {
  int more;
  for (more = __tnObjEachFirst(&x, &Boom); more; more = __tnObjEachNext(&x)) {
    if (FI(x, X_DELAY) > 0) {
      FI(x, X_DELAY)--;
      continue;
    }
    if (++FI(x, X_TICK) >= 4) {
      FI(x, X_TICK) = 0;
      /* After its delay a boom lasts 8 × 4 = 32 frames. */
      if (++FI(x, X_FRAME) >= 8) __tnObjDelete(x);
    }
  }
}

/* Order matters: the ship moves and fires, bullets hit enemies, then enemies move, fire and ram,
   then shots, bonuses and booms. It returns 0 once, when overTimer runs out. */
int playFrame(const Controls* in) {
  formationSway++;
  movePlayer(in);
  updateBullets();
  updateEnemies();
  updateShots();
  updateBonuses();
  updateBooms();
  if (score > hudHigh) hudHigh = score;
  /* At most one ship per frame, and none while lives are 0 or already 6. */
  if (score >= nextLife) {
    /* Every ten thousand points earn a ship. */
    nextLife += 10000;
    if (lives < 6 && lives > 0) lives++;
    playAt(sndPowerup, playerX, 16000, 16000);
  }
  if (banner > 0) banner--;
  if (shake > 0) shake--;
  /* The next wave waits for the banner, for every enemy to be gone, and for lives to remain. */
  if (banner == 0 && enemyCount() == 0 && lives > 0) {
    wave++;
    spawnWave();
  }
  if (overTimer > 0 && --overTimer == 0) return 0;
  return 1;
}

void drawPlay(void) {
  int more, frame, i;
  /* A big blast shakes the picture: everything but the score line is drawn
     through a moved origin. */
  _forigin(shake ? _frand(-shake, shake) / 6 : 0, shake ? _frand(-shake, shake) / 6 : 0);
  drawBackdrop();
  for (more = __tnObjEachFirst(&p, &Bonus); more; more = __tnObjEachNext(&p))
    _fdrawimage(imgBonus[FI(p, P_KIND)], (int)FF(p, P_X), (int)FF(p, P_Y), (FI(p, P_AGE) / 6) & 3);
  for (more = __tnObjEachFirst(&e, &Enemy); more; more = __tnObjEachNext(&e)) {
    int img;
    if (FI(e, E_AGE) < 0) continue;
    img = enemyImage(e, &frame);
    _fdrawimage(img, (int)FF(e, E_X), (int)FF(e, E_Y), frame);
    /* A hit sets flash 4 and it counts down, so the white dot shows only at values 3 and 2, for
       two frames. */
    if (FI(e, E_FLASH) & 2) {
      _fcolor(255, 255, 255);
      _foval((int)FF(e, E_X) - 6, (int)FF(e, E_Y) - 6, 12, 12, 1);
    }
  }
  for (more = __tnObjEachFirst(&e, &Enemy); more; more = __tnObjEachNext(&e)) {
    if (FI(e, E_KIND) == 3 && FI(e, E_AGE) >= 0) {
      _fcolor(60, 20, 30);
      _frect(220, 32, 200, 6, 1);
      _fcolor(255, 70, 60);
      /* E_FIRE holds the mothership's starting hit points, so with 60 at start, 30 left draws 100
         pixels. */
      _frect(220, 32, 200 * FI(e, E_HP) / FI(e, E_FIRE), 6, 1);
    }
  }
  for (more = __tnObjEachFirst(&s, &Shot); more; more = __tnObjEachNext(&s))
    _fdrawimage(imgPellet, (int)FF(s, B_X), (int)FF(s, B_Y), (FI(s, B_ANIM) / 4) & 1);
  for (more = __tnObjEachFirst(&b, &Bullet); more; more = __tnObjEachNext(&b))
    _fdrawimage(imgLaser, (int)FF(b, B_X), (int)FF(b, B_Y), (FI(b, B_ANIM) / 3) & 1);
  /* While invulnerable, the ship blinks four frames on, four off. */
  if (playerAlive() && !(invulnerable > 0 && (invulnerable & 4))) {
    _fdrawimage(imgPlayer, (int)playerX, (int)playerY, playerFrame());
    /* The ring is steady above 120 frames, then blinks to warn the shield is ending. */
    if (shield > 0 && (shield > 120 || (shield & 8))) {
      _fcolor(80, 170, 255);
      _foval((int)playerX - 24, (int)playerY - 24, 48, 48, 0);
      _foval((int)playerX - 23, (int)playerY - 23, 46, 46, 0);
    }
  }
  for (more = __tnObjEachFirst(&x, &Boom); more; more = __tnObjEachNext(&x))
    if (FI(x, X_DELAY) == 0) _fdrawimage(imgBoom, (int)FF(x, X_X), (int)FF(x, X_Y), FI(x, X_FRAME));

  /* The score line. */
  _forigin(0, 0);
  _fcolor(0, 0, 0);
  _frect(0, 0, SCREEN_W, 24, 1);
  _fcolor(70, 90, 160);
  _fline(0, 24, SCREEN_W, 24);
  textAt(fontHud, 10, 3, cat(S("SCORE "), padded(score, 6)), 0, 255, 255, 255);
  textAt(fontHud, 320, 3, cat(S("HI "), padded(hudHigh, 6)), 1, 255, 210, 60);
  /* Right-aligns the wave number by measuring the widest text it can take. */
  textAt(fontHud, 630 - _fstringwidth(S("WAVE 00")), 3, cat(S("WAVE "), padded(wave, 2)), 0, 120, 220, 255);
  for (i = 0; i < lives && i < 6; ++i) _fdrawimage(imgLives, 18 + i * 22, 462, 0);
  for (i = 0; i < 3; ++i) {
    if (i < weapon) _fcolor(255, 160, 30);
    else _fcolor(60, 60, 80);
    _frect(580 + i * 16, 458, 12, 10, 1);
  }
  /* The title shows steadily above 30 frames, then blinks. */
  if (banner > 0 && (banner > 30 || (banner & 4))) {
    textAt(fontBig, 320, 210, cat(S("WAVE "), num(wave)), 1, 255, 255, 255);
    if (wave == 1) textAt(fontMenu, 320, 260, S("GET READY"), 1, 255, 210, 60);
  }
  if (lives <= 0) textAt(fontBig, 320, 210, S("GAME OVER"), 1, 255, 80, 60);
}

/* The demo pilot: steers under the lowest enemy or towards a power-up and
   sidesteps the shots that come close. */
void demoPilot(Controls* out) {
  int more;
  /* target defaults to the centre; lowest records the lowest enemy at least 60 pixels above the
     ship. */
  float target = 320.0f, lowest = -1000.0f, danger = 0.0f;
  for (more = __tnObjEachFirst(&e2, &Enemy); more; more = __tnObjEachNext(&e2)) {
    if (FI(e2, E_AGE) >= 0 && FF(e2, E_Y) > lowest && FF(e2, E_Y) < playerY - 60.0f) {
      lowest = FF(e2, E_Y);
      target = FF(e2, E_X);
    }
  }
  for (more = __tnObjEachFirst(&e2, &Bonus); more; more = __tnObjEachNext(&e2))
    if (FF(e2, P_Y) > 220.0f) target = FF(e2, P_X);
  for (more = __tnObjEachFirst(&e2, &Shot); more; more = __tnObjEachNext(&e2)) {
    float dx = playerX - FF(e2, B_X), dy = playerY - FF(e2, B_Y);
    /* Counts close shots above the ship by side: a shot at or left of the ship adds 1, so a
       positive danger moves it right, away from them. */
    if (dy > 0.0f && dy < 110.0f && fabsf_(dx) < 26.0f) danger += dx >= 0.0f ? 1.0f : -1.0f;
  }
  out->fire = 1;
  /* Holds the ship between y 425 and 435. */
  out->dy = playerY < 425.0f ? 1.0f : (playerY > 435.0f ? -1.0f : 0.0f);
  if (danger != 0.0f) {
    out->dx = danger > 0.0f ? 1.0f : -1.0f;
    if (playerX > SCREEN_W - 40 && out->dx > 0) out->dx = -1.0f;
    if (playerX < 40 && out->dx < 0) out->dx = 1.0f;
  } else {
    /* Full speed when more than 10 pixels off: a target 100 pixels right gives dx 1, or 5 pixels a
       frame; within 3 pixels the ship stops. */
    out->dx = clampf((target - playerX) / 10.0f, -1.0f, 1.0f);
    if (iabs((int)(target - playerX)) < 3) out->dx = 0.0f;
  }
}

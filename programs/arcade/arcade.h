/* Nebula Raid: what the game's C files share. The game is written the way
   the BASIC compiler lays a program out: user types are descriptors in the
   program's data with their objects walked through the runtime's lists,
   strings are records held in variables through the string routines, and
   every command is called by its link name from tarn.h. */
#ifndef ARCADE_H
#define ARCADE_H

#include "tarn.h"

/* An object as compiled code sees it: five header words, then the fields. */
typedef struct Obj {
  int* fields;
  struct Obj* next;
  struct Obj* prev;
  void* type;
  int refs;
} Obj;

/* A type descriptor with N fields, laid out as the compiler lays it out:
   tag, the used and free list sentinels, the field count, the field types. */
#define TN_TYPE(name, n, ...)                                                   \
  struct {                                                                      \
    int tag;                                                                    \
    Obj used;                                                                   \
    Obj free;                                                                   \
    int count;                                                                  \
    const void* types[n];                                                       \
  } name = {5, {0, &name.used, &name.used, 0, 0}, {0, &name.free, &name.free, 0, 0}, n, {__VA_ARGS__}}

#define I_ (&__tnIntType)
#define F_ (&__tnFltType)

/* Field access: integer and float fields share the same 32-bit words. */
#define FI(o, k) ((o)->fields[k])
#define FF(o, k) (*(float*)&(o)->fields[k])

/* A one-dimensional Dim array: elements, element tag, dimensions, the
   highest index (the running size once dimensioned). */
typedef struct {
  int* elements;
  int tag;
  int dims;
  int size;
} Array1;

/* Scan codes of the keys the game reads. */
enum {
  KEY_ESC = 1, KEY_BACKSPACE = 14, KEY_P = 25, KEY_ENTER = 28, KEY_LCTRL = 29,
  KEY_LALT = 56, KEY_M = 50, KEY_Z = 44, KEY_SPACE = 57, KEY_F11 = 87,
  KEY_RALT = 184, KEY_UP = 200, KEY_LEFT = 203, KEY_RIGHT = 205, KEY_DOWN = 208
};

#define SCREEN_W 640
#define SCREEN_H 480

/* Strings. Commands take ownership of the strings they are given, so text
   that is used twice lives in a variable and is passed as a fresh load. */
tnStr* S(const char* text);
tnStr* cat(tnStr* a, tnStr* b);
tnStr* num(int value);
tnStr* padded(int value, int width);

/* Images and sounds, reloaded after every graphics mode change. */
extern int imgPlayer, imgLives, imgEnemy[4], imgSpin[16], imgBoom, imgLaser, imgPellet;
extern int imgBonus[3], imgFar, imgNear, imgTitleShip[24];
extern int fontHud, fontBig, fontMenu;
extern int sndShoot, sndEnemyShot, sndExplode, sndHit, sndPowerup, sndDie;

/* The run's options and shared state. */
extern int demoMode, frameNo;
extern float scrollFar, scrollNear;

/* Drawing helpers. */
void drawBackdrop(void);
void textAt(int font, int x, int y, tnStr* text, int centred, int r, int g, int b);
/* Plays a sound with a pitch around its own rate and the pan following x. */
void playAt(int sound, float x, int pitchLow, int pitchHigh);

/* Input, the same for the keyboard, a joystick and the demo pilot. */
typedef struct {
  float dx, dy;
  int fire;
} Controls;

/* Gameplay (play.c). */
void newGame(void);
void endGame(void);
/* One frame of play; returns 0 once the game is over. */
int playFrame(const Controls* in);
void drawPlay(void);
void demoPilot(Controls* out);
void clearPlay(void);
extern int score, lives, wave, hudHigh, startWave;
extern float playerX, playerY;
int enemyCount(void);
/* The places of up to max enemies on screen; returns how many. */
int enemyPositions(int* xs, int* ys, int max);

/* Stress mode (stress.c). */
void stressStart(int count);
void stressFrame(void);

#endif

/* Nebula Raid, a shooter in the classic style and the runtime's embedded
   program. This file holds the frame loop and everything around the play
   itself: the command line, the display mode and its full-screen toggle, the
   assets (all lost and reloaded on every mode change), the title screen,
   the high-score table and its file, music, and the frame-time statistics.

   Command line:
     -demo FRAMES   play by itself for FRAMES frames, then end
     -shot FILE     with -demo: save the last frame's back buffer to FILE
     -stats FILE    write frame times and the final state to FILE at the end
     -stress N      fill the screen with N animated, colliding sprites
     -wave N        start at wave N (for practice)
     -fullscreen    start in full screen (a window by default) */
#include "arcade.h"

int imgPlayer, imgLives, imgEnemy[4], imgSpin[16], imgBoom, imgLaser, imgPellet;
int imgBonus[3], imgFar, imgNear, imgTitleShip[24];
int fontHud, fontBig, fontMenu, fontTitle;
int sndShoot, sndEnemyShot, sndExplode, sndHit, sndPowerup, sndDie;
int demoMode, frameNo;
float scrollFar, scrollNear;

static int fullScreen, stressCount, demoFrames, music, musicOn = 1;
/* Attract mode: left alone on the title screen, the game shows itself
   played by the demo pilot until a key is pressed. */
static int attract;
static tnStr *dataDir, *commandLine, *shotFile, *statsFile, *scoreFile, *entryName;

/* The high-score table: Dim arrays of five names, scores and waves. */
#define TABLE 5
static Array1 hiNames = {0, 3, 1, TABLE - 1};
static Array1 hiScores = {0, 1, 1, TABLE - 1};
static Array1 hiWaves = {0, 1, 1, TABLE - 1};
static int tableLoaded, lastRank = -1;
static tnStr* loadedText; /* the table as read from the file, for -stats */

/* Frame times in milliseconds: the whole frame (wait included) and its work
   (drawing and showing it included, the wait for the timer not). */
#define TIMES 7200
static int frameTimes[TIMES], workTimes[TIMES], timeCount, lateFrames;

tnStr* S(const char* text) { return __tnStrConst(text); }
tnStr* cat(tnStr* a, tnStr* b) { return __tnStrConcat(a, b); }
tnStr* num(int value) { return __tnStrFromInt(value); }
tnStr* padded(int value, int width) { return _fright(cat(S("0000000000"), num(value)), width); }

static tnStr* asset(const char* name) { return cat(__tnStrLoad(&dataDir), S(name)); }

/* The value after an option on the command line, or an empty string. */
static tnStr* option(const char* name) {
  tnStr* rest;
  int at = _finstr(cat(S(" "), cat(__tnStrLoad(&commandLine), S(" "))), cat(cat(S(" "), S(name)), S(" ")), 1);
  if (at == 0) return S("");
  rest = _ftrim(_fmid(__tnStrLoad(&commandLine), at + _flen(S(name)), -1));
  at = _finstr(__tnStrLoad(&rest), S(" "), 1);
  if (at == 0) return rest;
  return _fleft(rest, at - 1);
}

static int hasOption(const char* name) {
  return _finstr(cat(S(" "), cat(__tnStrLoad(&commandLine), S(" "))), cat(cat(S(" "), S(name)), S(" ")), 1) != 0;
}

void textAt(int font, int x, int y, tnStr* text, int centred, int r, int g, int b) {
  static tnStr* held;
  _fsetfont(font);
  __tnStrStore(&held, text);
  _fcolor(0, 0, 0);
  _ftext(x + 2, y + 2, __tnStrLoad(&held), centred, 0);
  _fcolor(r, g, b);
  _ftext(x, y, __tnStrLoad(&held), centred, 0);
}

/* The pitch is drawn even when there is no sound to play, so that a demo
   plays the same game on machines with and without audio. */
void playAt(int sound, float x, int pitchLow, int pitchHigh) {
  int ch;
  _fsoundpitch(sound, _frand(pitchLow, pitchHigh));
  ch = _fplaysound(sound);
  _fchannelpan(ch, (x - 320.0f) / 320.0f);
}

void drawBackdrop(void) {
  _ftileblock(imgFar, 0, (int)scrollFar, 0);
  _ftileimage(imgNear, 0, (int)scrollNear, 0);
}

/* ------------------------------------------------------------------ assets */

static int loadStrip(const char* name, int w, int h, int first, int count) {
  int img = _floadanimimage(asset(name), w, h, first, count);
  if (img == 0) _fruntimeerror(cat(S("Can't load "), asset(name)));
  _fmaskimage(img, 255, 0, 255);
  return img;
}

static int loadSound(const char* name) {
  /* A machine without sound still plays: a missing sound is a silent one. */
  int snd = _floadsound(asset(name));
  if (snd) _fsoundvolume(snd, 0.6f);
  return snd;
}

static int loadFont(const char* face, int height, int bold) {
  int font = _floadfont(S(face), height, bold, 0, 0);
  return font ? font : _floadfont(S("courier"), height, bold, 0, 0);
}

/* Images and fonts die with every mode change, so they are made here each
   time. The turned and scaled pictures are made once per mode, never per
   frame. */
static void loadGraphics(void) {
  int k;
  _fautomidhandle(0);
  imgFar = _floadimage(asset("stars_far.bmp"));
  imgNear = _floadimage(asset("stars_near.bmp"));
  if (imgFar == 0 || imgNear == 0) _fruntimeerror(S("Can't load the star fields"));
  _fmaskimage(imgNear, 255, 0, 255);

  _fautomidhandle(1);
  imgPlayer = loadStrip("player.bmp", 32, 32, 0, 3);
  imgEnemy[0] = loadStrip("enemies.bmp", 32, 32, 0, 4);
  imgEnemy[1] = loadStrip("enemies.bmp", 32, 32, 4, 4);
  imgBoom = loadStrip("explosion.bmp", 40, 40, 0, 8);
  imgLaser = loadStrip("laser.bmp", 4, 12, 0, 2);
  imgPellet = loadStrip("pellet.bmp", 8, 8, 0, 2);
  for (k = 0; k < 3; ++k) imgBonus[k] = loadStrip("powerups.bmp", 16, 16, k * 4, 4);

  /* Nearest-pixel sampling keeps the pixel art crisp and its edges free of
     the mask colour. */
  _ftformfilter(0);
  imgEnemy[2] = loadStrip("spinner.bmp", 32, 32, 0, 1);
  imgSpin[0] = imgEnemy[2];
  for (k = 1; k < 16; ++k) {
    imgSpin[k] = _fcopyimage(imgEnemy[2]);
    _frotateimage(imgSpin[k], k * 22.5f);
  }
  /* The mothership: the bug, three times the size. */
  imgEnemy[3] = _fcopyimage(imgEnemy[1]);
  _fscaleimage(imgEnemy[3], 3.0f, 3.0f);
  imgLives = _fcopyimage(imgPlayer);
  _fscaleimage(imgLives, 0.5f, 0.5f);
  _fmidhandle(imgLives);
  for (k = 0; k < 24; ++k) {
    imgTitleShip[k] = _fcopyimage(imgPlayer);
    _fscaleimage(imgTitleShip[k], 3.0f, 3.0f);
    _frotateimage(imgTitleShip[k], _fsin(k * 15.0f) * 18.0f);
  }
  _ftformfilter(1);

  fontHud = loadFont("Liberation Mono", 18, 1);
  fontMenu = loadFont("Liberation Sans", 20, 1);
  fontBig = loadFont("Liberation Sans", 44, 1);
  fontTitle = loadFont("Liberation Sans", 72, 1);
}

static void setMode(void) {
  /* A display without the mode keeps the game in its window. */
  if (fullScreen && !_fgfxmodeexists(SCREEN_W, SCREEN_H, 32)) fullScreen = 0;
  _fgraphics(SCREEN_W, SCREEN_H, 32, fullScreen ? 1 : 2);
  _fsetbuffer(_fbackbuffer());
  loadGraphics();
}

static void loadSounds(void) {
  sndShoot = loadSound("shoot.wav");
  sndEnemyShot = loadSound("enemy_shot.wav");
  sndExplode = loadSound("explode.wav");
  sndHit = loadSound("hit.wav");
  sndPowerup = loadSound("powerup.wav");
  sndDie = loadSound("die.wav");
  _fsoundvolume(sndEnemyShot, 0.35f);
  _fsoundvolume(sndShoot, 0.4f);
}

/* The song plays once through; it starts again whenever it has ended. */
static void keepMusic(void) {
  if (!musicOn) return;
  if (music == 0 || !_fchannelplaying(music)) {
    music = _fplaymusic(asset("theme.mod"));
    if (music) _fchannelvolume(music, 0.7f);
  }
}

/* ------------------------------------------------------------- high scores */

static tnStr** hiName(int k) { return (tnStr**)&hiNames.elements[k]; }

static void defaultTable(void) {
  static const char* names[TABLE] = {"NOVA", "ORION", "VEGA", "LYRA", "ALTAIR"};
  static const int scores[TABLE] = {3000, 2000, 1200, 600, 300};
  int k;
  for (k = 0; k < TABLE; ++k) {
    __tnStrStore(hiName(k), S(names[k]));
    hiScores.elements[k] = scores[k];
    hiWaves.elements[k] = 3 - k / 2;
  }
}

/* Best first, whatever order a file gave. */
static void sortTable(void) {
  int i, j;
  for (i = 1; i < TABLE; ++i) {
    for (j = i; j > 0 && hiScores.elements[j] > hiScores.elements[j - 1]; --j) {
      static tnStr* held;
      int t = hiScores.elements[j];
      hiScores.elements[j] = hiScores.elements[j - 1];
      hiScores.elements[j - 1] = t;
      t = hiWaves.elements[j];
      hiWaves.elements[j] = hiWaves.elements[j - 1];
      hiWaves.elements[j - 1] = t;
      __tnStrStore(&held, __tnStrLoad(hiName(j)));
      __tnStrStore(hiName(j), __tnStrLoad(hiName(j - 1)));
      __tnStrStore(hiName(j - 1), __tnStrLoad(&held));
    }
  }
}

/* The file: the text "NEBULA1", the number of entries, then each entry's
   name, score and wave. Anything else leaves the built-in table in place. */
static void loadTable(void) {
  int f, count, k, value, size = _ffilesize(__tnStrLoad(&scoreFile));
  defaultTable();
  tableLoaded = 0;
  f = _freadfile(__tnStrLoad(&scoreFile));
  if (f == 0) return;
  if (__tnStrCompare(_freadstring(f), S("NEBULA1")) != 0) {
    _fclosefile(f);
    return;
  }
  count = _freadint(f);
  if (count < 0 || count > TABLE) count = 0;
  /* File streams do not say how much is left; the size and position do. */
  for (k = 0; k < count && size - _ffilepos(f) >= 4; ++k) {
    tnStr* name = _fleft(_freadstring(f), 10);
    /* An entry cut short by the end of the file is left out. */
    if (size - _ffilepos(f) < 8) {
      __tnStrRelease(name);
      break;
    }
    value = _freadint(f);
    if (value < 0) value = 0;
    __tnStrStore(hiName(k), name);
    hiScores.elements[k] = value;
    value = _freadint(f);
    hiWaves.elements[k] = value < 1 ? 1 : (value > 999 ? 999 : value);
  }
  count = k;
  sortTable();
  _fclosefile(f);
  tableLoaded = count;
  __tnStrStore(&loadedText, S(""));
  for (k = 0; k < count; ++k)
    __tnStrStore(&loadedText, cat(__tnStrLoad(&loadedText),
                                  cat(cat(__tnStrLoad(hiName(k)), S(":")), cat(num(hiScores.elements[k]), S(" ")))));
}

static void saveTable(void) {
  int f = _fwritefile(__tnStrLoad(&scoreFile)), k;
  if (f == 0) return;
  _fwritestring(f, S("NEBULA1"));
  _fwriteint(f, TABLE);
  for (k = 0; k < TABLE; ++k) {
    _fwritestring(f, __tnStrLoad(hiName(k)));
    _fwriteint(f, hiScores.elements[k]);
    _fwriteint(f, hiWaves.elements[k]);
  }
  _fclosefile(f);
}

static int tableRank(int value) {
  int k;
  for (k = 0; k < TABLE; ++k)
    if (value > hiScores.elements[k]) return k;
  return -1;
}

static void enterScore(int rank, tnStr* name, int value, int atWave) {
  int k;
  for (k = TABLE - 1; k > rank; --k) {
    __tnStrStore(hiName(k), __tnStrLoad(hiName(k - 1)));
    hiScores.elements[k] = hiScores.elements[k - 1];
    hiWaves.elements[k] = hiWaves.elements[k - 1];
  }
  __tnStrStore(hiName(rank), name);
  lastRank = rank;
  hiScores.elements[rank] = value;
  hiWaves.elements[rank] = atWave;
  saveTable();
}

static void drawTable(int y, int highlight) {
  int k;
  textAt(fontMenu, 320, y, S("HIGH SCORES"), 1, 255, 210, 60);
  for (k = 0; k < TABLE; ++k) {
    int lit = k == highlight && (frameNo & 16);
    int r = lit ? 255 : 200, g = lit ? 255 : 220, bl = lit ? 120 : 255;
    int row = y + 34 + k * 26;
    textAt(fontHud, 190, row, cat(num(k + 1), S(".")), 0, r, g, bl);
    textAt(fontHud, 230, row, __tnStrLoad(hiName(k)), 0, r, g, bl);
    textAt(fontHud, 370, row, padded(hiScores.elements[k], 6), 0, r, g, bl);
    textAt(fontHud, 460, row, cat(S("W"), num(hiWaves.elements[k])), 0, 140, 160, 200);
  }
}

/* ------------------------------------------------------------------ input */

static void readControls(Controls* in) {
  in->dx = in->dy = 0.0f;
  in->fire = 0;
  if (demoMode || attract) {
    demoPilot(in);
    return;
  }
  if (_fkeydown(KEY_LEFT)) in->dx -= 1.0f;
  if (_fkeydown(KEY_RIGHT)) in->dx += 1.0f;
  if (_fkeydown(KEY_UP)) in->dy -= 1.0f;
  if (_fkeydown(KEY_DOWN)) in->dy += 1.0f;
  in->fire = _fkeydown(KEY_SPACE) || _fkeydown(KEY_Z) || _fkeydown(KEY_LCTRL);
  if (_fjoytype(0)) {
    float jx = _fjoyx(0), jy = _fjoyy(0);
    /* A dead zone, so a stick at rest does not drift. */
    if (jx > 0.25f || jx < -0.25f) in->dx = jx;
    if (jy > 0.25f || jy < -0.25f) in->dy = jy;
    if (_fjoydown(1, 0) || _fjoydown(2, 0)) in->fire = 1;
  }
}

static int startPressed(void) {
  int hit = _fkeyhit(KEY_SPACE) + _fkeyhit(KEY_ENTER) + _fkeyhit(KEY_Z);
  if (_fjoytype(0) && (_fjoyhit(1, 0) || _fjoyhit(2, 0))) hit = 1;
  return hit;
}

/* F11 or Alt+Enter switch between the window and full screen. */
static void checkModeKeys(void) {
  int altEnter = (_fkeydown(KEY_LALT) || _fkeydown(KEY_RALT)) && _fkeyhit(KEY_ENTER);
  if (_fkeyhit(KEY_F11) || altEnter) {
    fullScreen = !fullScreen;
    setMode();
    _fflushkeys();
  }
  if (_fkeyhit(KEY_M)) {
    musicOn = !musicOn;
    if (!musicOn && music) _fstopchannel(music);
  }
}

/* -------------------------------------------------------------- the loop */

static int timer, frameStart;

/* Shows the frame, records the work it took (showing included), and waits
   for the next tick of the 60 Hz timer. */
static void endFrame(int workStart) {
  int now, ticks;
  _fflip(0);
  now = _fmillisecs();
  if (timeCount < TIMES) workTimes[timeCount] = now - workStart;
  ticks = _fwaittimer(timer);
  if (ticks > 1) lateFrames += ticks - 1;
  now = _fmillisecs();
  if (timeCount < TIMES) frameTimes[timeCount++] = now - frameStart;
  frameStart = now;
  frameNo++;
  scrollFar += 0.5f;
  scrollNear += 1.5f;
  if (scrollFar >= 256.0f) scrollFar -= 256.0f;
  if (scrollNear >= 128.0f) scrollNear -= 128.0f;
}

static int demoDone(void) { return demoMode && frameNo >= demoFrames; }

/* The median and the worst of recorded times, through a histogram of whole
   milliseconds (no frame is longer than a second without being the worst). */
static int histogram[1001];

static int median(const int* v, int n, int* worst) {
  int k, seen = 0;
  *worst = 0;
  for (k = 0; k <= 1000; ++k) histogram[k] = 0;
  for (k = 0; k < n; ++k) {
    histogram[v[k] < 0 ? 0 : (v[k] > 1000 ? 1000 : v[k])]++;
    if (v[k] > *worst) *worst = v[k];
  }
  for (k = 0; k <= 1000; ++k) {
    seen += histogram[k];
    if (seen * 2 > n) return k;
  }
  return 0;
}

/* Frame times, the final state and the table go to the debug log and, with
   -stats, to a file (a bound game has no console of its own). */
static void writeStats(void) {
  static tnStr* lines[24];
  static int xs[10], ys[10];
  int n = timeCount, worstFrame, worstWork, medFrame, medWork, k, f, count = 0, shown;
  /* The first frames load and settle; they are not the game's pace. */
  int skip = n > 40 ? 10 : 0;
  medFrame = median(frameTimes + skip, n - skip, &worstFrame);
  medWork = median(workTimes + skip, n - skip, &worstWork);
  __tnStrStore(&lines[count++], cat(S("frames "), num(frameNo)));
  __tnStrStore(&lines[count++], cat(cat(S("frame_ms median "), num(medFrame)), cat(S(" worst "), num(worstFrame))));
  __tnStrStore(&lines[count++], cat(cat(S("work_ms median "), num(medWork)), cat(S(" worst "), num(worstWork))));
  __tnStrStore(&lines[count++], cat(S("late_ticks "), num(lateFrames)));
  if (stressCount) {
    __tnStrStore(&lines[count++], cat(S("sprites "), num(stressCount)));
  } else {
    __tnStrStore(&lines[count++], cat(S("score "), num(score)));
    __tnStrStore(&lines[count++], cat(S("wave "), num(wave)));
    __tnStrStore(&lines[count++], cat(S("lives "), num(lives)));
    __tnStrStore(&lines[count++], cat(cat(S("player "), num((int)playerX)), cat(S(" "), num((int)playerY))));
    __tnStrStore(&lines[count++], cat(S("enemies "), num(enemyCount())));
    shown = enemyPositions(xs, ys, 10);
    for (k = 0; k < shown; ++k)
      __tnStrStore(&lines[count++], cat(cat(S("enemy "), num(xs[k])), cat(S(" "), num(ys[k]))));
    __tnStrStore(&lines[count++], cat(S("table_loaded "), num(tableLoaded)));
    __tnStrStore(&lines[count++], _ftrim(cat(S("loaded_table "), __tnStrLoad(&loadedText))));
    __tnStrStore(&lines[count++], cat(S("best "), num(hiScores.elements[0])));
  }
  for (k = 0; k < count; ++k) _fdebuglog(__tnStrLoad(&lines[k]));
  if (_flen(__tnStrLoad(&statsFile)) == 0) return;
  f = _fwritefile(__tnStrLoad(&statsFile));
  if (f == 0) return;
  for (k = 0; k < count; ++k) _fwriteline(f, __tnStrLoad(&lines[k]));
  _fclosefile(f);
}

static void finishDemo(void) {
  int rank;
  if (_flen(__tnStrLoad(&shotFile)) > 0) _fsavebuffer(_fbackbuffer(), __tnStrLoad(&shotFile));
  if (!stressCount) {
    rank = tableRank(score);
    if (rank >= 0) enterScore(rank, S("DEMO"), score, wave);
  }
  writeStats();
  _fend();
}

/* Lets the player type a name for the table: letters and digits, Backspace,
   Enter (or fire) to finish. */
static void nameEntry(int rank) {
  int key, done = 0;
  __tnStrStore(&entryName, S(""));
  _fflushkeys();
  while (!done) {
    int start = _fmillisecs();
    checkModeKeys();
    keepMusic();
    while ((key = _fgetkey()) != 0) {
      if (key == 13) done = 1;
      else if (key == 8 && _flen(__tnStrLoad(&entryName)) > 0)
        __tnStrStore(&entryName, _fleft(__tnStrLoad(&entryName), _flen(__tnStrLoad(&entryName)) - 1));
      else if (((key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) &&
               _flen(__tnStrLoad(&entryName)) < 8)
        __tnStrStore(&entryName, cat(__tnStrLoad(&entryName), _fupper(_fchr(key))));
    }
    if (_fjoytype(0) && _fjoyhit(1, 0)) done = 1;
    if (_fkeyhit(KEY_ESC)) done = 1;
    drawBackdrop();
    textAt(fontBig, 320, 100, S("NEW HIGH SCORE"), 1, 255, 210, 60);
    textAt(fontMenu, 320, 160, cat(S("SCORE "), num(score)), 1, 255, 255, 255);
    textAt(fontMenu, 320, 210, S("TYPE YOUR NAME AND PRESS ENTER"), 1, 160, 200, 255);
    textAt(fontBig, 320, 260, cat(__tnStrLoad(&entryName), S((frameNo & 16) ? "_" : " ")), 1, 255, 255, 255);
    endFrame(start);
  }
  if (_flen(__tnStrLoad(&entryName)) == 0) __tnStrStore(&entryName, S("PILOT"));
  enterScore(rank, __tnStrLoad(&entryName), score, wave);
}

static void playGame(void) {
  Controls in;
  int paused = 0, quit = 0, played = 0;
  newGame();
  _fflushkeys();
  for (;;) {
    int start = _fmillisecs();
    if (attract) {
      checkModeKeys();
      if (startPressed() || _fkeyhit(KEY_ESC) || _fgetkey() || played++ > 1800) quit = 1;
    } else if (!demoMode) {
      checkModeKeys();
      if (_fkeyhit(KEY_P)) paused = !paused;
      if (_fkeyhit(KEY_ESC)) quit = 1;
    }
    keepMusic();
    readControls(&in);
    if (quit) break;
    if (!paused && !playFrame(&in)) {
      int rank;
      if (!demoMode) break;
      /* The demo pilot's games go to the table too, and it plays on. */
      rank = tableRank(score);
      if (rank >= 0) enterScore(rank, S("DEMO"), score, wave);
      newGame();
    }
    drawPlay();
    if (paused) textAt(fontBig, 320, 210, S("PAUSED"), 1, 255, 255, 255);
    if (attract && (played & 32)) textAt(fontMenu, 320, 300, S("DEMO - PRESS SPACE TO PLAY"), 1, 255, 255, 255);
    if (demoDone()) finishDemo();
    endFrame(start);
  }
  endGame();
  if (!attract) {
    int rank = tableRank(score);
    if (rank >= 0) nameEntry(rank);
  }
}

/* The title in bands of colour: the text drawn once per band, each time
   clipped to its band by the viewport. A light sweeps down it now and then. */
static void drawLogo(int y, int t) {
  static tnStr* title;
  int band, h, sweep = (t % 240) - 40;
  __tnStrStore(&title, S("NEBULA RAID"));
  _fsetfont(fontTitle);
  h = _ffontheight();
  _fcolor(20, 10, 60);
  _ftext(323, y + 4, __tnStrLoad(&title), 1, 0);
  for (band = 0; band < h; band += 4) {
    float k = (float)band / h;
    int glow = band > sweep * h / 100 - 6 && band < sweep * h / 100 + 6;
    _fviewport(0, y + band, SCREEN_W, 4);
    if (glow) _fcolor(255, 255, 255);
    else _fcolor((int)(150 - 90 * k), (int)(230 - 150 * k), 255);
    _ftext(320, y, __tnStrLoad(&title), 1, 0);
  }
  _fviewport(0, 0, SCREEN_W, SCREEN_H);
}

/* What each enemy is worth, shown on the title screen in turn with the
   table. */
static void drawPoints(int y, int t) {
  static const char* names[3] = {"SAUCER", "BUG", "SPINNER"};
  static const int worth[3] = {100, 150, 250};
  int k;
  textAt(fontMenu, 320, y, S("SCORE ADVANCE TABLE"), 1, 255, 210, 60);
  for (k = 0; k < 3; ++k) {
    int row = y + 50 + k * 40;
    if (k == 2) _fdrawimage(imgSpin[(t / 3) & 15], 220, row + 8, 0);
    else _fdrawimage(imgEnemy[k], 220, row + 8, (t / 6) & 3);
    textAt(fontHud, 260, row, S(names[k]), 0, 200, 220, 255);
    textAt(fontHud, 400, row, cat(num(worth[k]), S(" PTS")), 0, 255, 255, 255);
  }
}

/* Returns 1 when the player starts a game, 0 when the title has been shown
   long enough for the attract mode. */
static int titleScreen(void) {
  int showFrom = frameNo;
  _fflushkeys();
  for (;;) {
    int start = _fmillisecs(), t = frameNo - showFrom;
    checkModeKeys();
    keepMusic();
    if (_fkeyhit(KEY_ESC)) _fend();
    if (startPressed()) {
      lastRank = -1;
      return 1;
    }
    if (t >= 1500) return 0;
    drawBackdrop();
    _fdrawimage(imgTitleShip[(t / 5) % 24], 320, 170 + (int)(_fsin(t * 2.0f) * 8.0f), (t / 4) % 3);
    drawLogo(30, t);
    if ((t / 400) % 2 == 0) drawTable(250, lastRank);
    else drawPoints(250, t);
    if (t & 32) textAt(fontMenu, 320, 415, S("PRESS SPACE OR FIRE TO START"), 1, 255, 255, 255);
    textAt(fontHud, 320, 450, S("ARROWS MOVE  SPACE FIRE  P PAUSE  F11 FULL SCREEN"), 1, 130, 150, 190);
    endFrame(start);
  }
}

int main(void) {
  int more;
  __tnStrStore(&commandLine, _fcommandline());
  __tnStrStore(&dataDir, cat(_fsystemproperty(S("appdir")), S("arcade_data/")));
  __tnStrStore(&shotFile, option("-shot"));
  __tnStrStore(&statsFile, option("-stats"));
  demoFrames = __tnStrToInt(option("-demo"));
  demoMode = hasOption("-demo");
  stressCount = __tnStrToInt(option("-stress"));
  if (stressCount < 0) stressCount = 0;
  if (stressCount > 10000) stressCount = 10000;
  fullScreen = hasOption("-fullscreen");
  startWave = __tnStrToInt(option("-wave"));
  if (startWave < 1) startWave = 1;
  if (startWave > 99) startWave = 99;

  /* The table lives in the player's home folder, or beside the game when
     there is no home. */
  if (_flen(_fgetenv(S("HOME"))) > 0)
    __tnStrStore(&scoreFile, cat(_fgetenv(S("HOME")), S("/.nebula_raid_scores")));
  else
    __tnStrStore(&scoreFile, S("nebula_raid_scores"));
  __tnDimArray(&hiNames);
  __tnDimArray(&hiScores);
  __tnDimArray(&hiWaves);
  loadTable();
  hudHigh = hiScores.elements[0];

  _fapptitle(S("Nebula Raid"), S(""));
  _fseedrnd(demoMode ? 1234 : _fmillisecs());
  setMode();
  loadSounds();
  timer = _fcreatetimer(60);
  frameStart = _fmillisecs();

  if (stressCount) {
    stressStart(stressCount);
    for (;;) {
      int start = _fmillisecs();
      if (!demoMode) checkModeKeys();
      if (_fkeyhit(KEY_ESC)) break;
      stressFrame();
      if (demoDone()) finishDemo();
      endFrame(start);
    }
    return 0;
  }
  for (more = 1; more;) {
    attract = !demoMode && !titleScreen();
    playGame();
    attract = 0;
    hudHigh = hiScores.elements[0];
  }
  return 0;
}

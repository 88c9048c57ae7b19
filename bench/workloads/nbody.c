/* Floats: five bodies under gravity for 1,000,000 steps (single precision,
   as Tarn Basic's Float). */
#include <math.h>
#include <stdio.h>
#define BODIES 5
static const float PI = 3.141592653589793f, DAYS = 365.24f;
static float x[BODIES], y[BODIES], z[BODIES], vx[BODIES], vy[BODIES], vz[BODIES], mass[BODIES];
/* Keeps the position as given but multiplies the velocity by DAYS and the mass by 4 * PI * PI
   before storing them. */
static void setBody(int i, float px, float py, float pz, float qx, float qy, float qz, float m) {
  x[i] = px; y[i] = py; z[i] = pz;
  vx[i] = qx * DAYS; vy[i] = qy * DAYS; vz[i] = qz * DAYS;
  mass[i] = m * 4 * PI * PI;
}
static void advance(float dt) {
  /* Each pair i < j is visited once, ten pairs for five bodies; the pull on i uses j's mass and
     the opposite pull on j uses i's. */
  for (int i = 0; i < BODIES; ++i)
    for (int j = i + 1; j < BODIES; ++j) {
      float dx = x[i] - x[j], dy = y[i] - y[j], dz = z[i] - z[j];
      float d2 = dx * dx + dy * dy + dz * dz;
      /* d2 * sqrtf(d2) is the distance cubed: d2 = 4 gives 4 * 2 = 8, so mag = dt / 8. */
      float mag = dt / (d2 * sqrtf(d2));
      vx[i] -= dx * mass[j] * mag; vy[i] -= dy * mass[j] * mag; vz[i] -= dz * mass[j] * mag;
      vx[j] += dx * mass[i] * mag; vy[j] += dy * mass[i] * mag; vz[j] += dz * mass[i] * mag;
    }
  /* Positions move only after every velocity of the step is updated. */
  for (int i = 0; i < BODIES; ++i) { x[i] += dt * vx[i]; y[i] += dt * vy[i]; z[i] += dt * vz[i]; }
}
static float energy(void) {
  float e = 0;
  for (int i = 0; i < BODIES; ++i) {
    /* Adds each body's kinetic energy, then subtracts mass[i] * mass[j] / distance once for each
       pair. */
    e += 0.5f * mass[i] * (vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i]);
    for (int j = i + 1; j < BODIES; ++j) {
      float dx = x[i] - x[j], dy = y[i] - y[j], dz = z[i] - z[j];
      e -= mass[i] * mass[j] / sqrtf(dx * dx + dy * dy + dz * dz);
    }
  }
  return e;
}
int main(void) {
  setBody(0, 0, 0, 0, 0, 0, 0, 1);
  setBody(1, 4.84143144246472090f, -1.16032004402742839f, -0.103622044471123109f, 0.00166007664274403694f, 0.00769901118419740425f, -0.0000690460016972063023f, 0.000954791938424326609f);
  setBody(2, 8.34336671824457987f, 4.12479856412430479f, -0.403523417114321381f, -0.00276742510726862411f, 0.00499852801234917238f, 0.0000230417297573763929f, 0.000285885980666130812f);
  setBody(3, 12.8943695621391310f, -15.1111514016986312f, -0.223307578892655734f, 0.00296460137564761618f, 0.00237847173959480950f, -0.0000296589568540237556f, 0.0000436624404335156298f);
  setBody(4, 15.3796971148509165f, -25.9193146099879641f, 0.179258772950371181f, 0.00268067772490389322f, 0.00162824170038242295f, -0.0000951592254519715870f, 0.0000515138902046611451f);
  for (int s = 1; s <= 1000000; ++s) advance(0.01f);
  /* The int cast truncates toward zero: an energy of -0.1234567 prints -12345. */
  printf("result %d\n", (int)(energy() * 100000));
  return 0;
}

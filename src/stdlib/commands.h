// The string and math modules' commands under their registered names, for
// the runtime's own tests and benchmarks; programs reach them through the
// registration tables, which wrap each one. String commands own the tnStr
// arguments they receive: each returns one changed in place or releases them.
#pragma once

#include "basic/str.h"

namespace tarn {

// String module.
tnStr* String(tnStr* string, int repeat);
tnStr* Left(tnStr* string, int count);
tnStr* Right(tnStr* string, int count);
tnStr* Replace(tnStr* string, tnStr* from, tnStr* to);
int Instr(tnStr* string, tnStr* find, int from);
tnStr* Mid(tnStr* string, int start, int count);
tnStr* Upper(tnStr* string);
tnStr* Lower(tnStr* string);
tnStr* Trim(tnStr* string);
tnStr* LSet(tnStr* string, int size);
tnStr* RSet(tnStr* string, int size);
tnStr* Chr(int ascii);
int Asc(tnStr* string);
int Len(tnStr* string);
tnStr* Hex(int value);
tnStr* Bin(int value);
tnStr* CurrentDate();
tnStr* CurrentTime();

// Math module.
float Sin(float degrees);
float Cos(float degrees);
float Tan(float degrees);
float ASin(float value);
float ACos(float value);
float ATan(float value);
float ATan2(float y, float x);
float Sqr(float value);
float Floor(float value);
float Ceil(float value);
float Exp(float value);
float Log(float value);
float Log10(float value);
float Rnd(float from, float to);
int Rand(int from, int to);
void SeedRnd(int seed);

// The random generator's state, shared by Rnd and Rand.
extern int randomState;

}  // namespace tarn

// The graphics module's commands, by the part of the module they belong to;
// graphics_module.cpp registers them in order.
#pragma once

// This is only a declaration, so these signatures can take and return strings without including
// the string type's header.
struct tnStr;

namespace tarn::gfx {

// Drivers, modes and the device.
int CountGfxDrivers();
// This returns a tnStr, as Input does. LoadBuffer, SaveBuffer, Text, LoadFont and the string
// measures take one.
tnStr* GfxDriverName(int driver);
void SetGfxDriver(int driver);
int CountGfxModes();
int GfxModeExists(int width, int height, int depth);
int GfxModeWidth(int mode);
int GfxModeHeight(int mode);
int GfxModeDepth(int mode);
int AvailVidMem();
int TotalVidMem();
// The first console command calls this with depth 0 and mode 2 to open the start-up window when no
// Graphics has run yet.
void Graphics(int width, int height, int depth, int mode);
void EndGraphics();
int FrontBuffer();
int BackBuffer();
int ScanLine();
void VWait(int frames);
void Flip(int vwait);
int GraphicsWidth();
int GraphicsHeight();
int GraphicsDepth();
void SetBuffer(int buffer);
int GraphicsBuffer();
int LoadBuffer(int buffer, tnStr* bmpfile);
int SaveBuffer(int buffer, tnStr* bmpfile);

// Buffers and pixels.
void LockBuffer(int buffer);
void UnlockBuffer(int buffer);
int ReadPixel(int x, int y, int buffer);
void WritePixel(int x, int y, int argb, int buffer);
int ReadPixelFast(int x, int y, int buffer);
void WritePixelFast(int x, int y, int argb, int buffer);
void CopyPixel(int srcX, int srcY, int srcBuffer, int destX, int destY, int destBuffer);
void CopyPixelFast(int srcX, int srcY, int srcBuffer, int destX, int destY, int destBuffer);

// Drawing.
void Origin(int x, int y);
void Viewport(int x, int y, int width, int height);
void Color(int red, int green, int blue);
void GetColor(int x, int y);
int ColorRed();
int ColorGreen();
int ColorBlue();
void ClsColor(int red, int green, int blue);
void Cls();
void Plot(int x, int y);
void Rect(int x, int y, int width, int height, int solid);
void Oval(int x, int y, int width, int height, int solid);
void Line(int x1, int y1, int x2, int y2);
void Text(int x, int y, tnStr* text, int centreX, int centreY);
void CopyRect(int sourceX, int sourceY, int width, int height, int destX, int destY, int srcBuffer, int destBuffer);

// Fonts.
void SetFont(int font);
int LoadFont(tnStr* fontname, int height, int bold, int italic, int underline);
void FreeFont(int font);
int FontWidth();
int FontHeight();
int StringWidth(tnStr* string);
int StringHeight(tnStr* string);

}  // namespace tarn::gfx

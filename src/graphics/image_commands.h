// The commands of images, image transforms and collision tests, in the
// order the graphics module registers them.
#pragma once

struct tnStr;

namespace tarn::gfx {

// Images.
int LoadImage(tnStr* bmpfile);
int CopyImage(int image);
int CreateImage(int width, int height, int frames);
int LoadAnimImage(tnStr* bmpfile, int cellwidth, int cellheight, int first, int count);
void FreeImage(int image);
int SaveImage(int image, tnStr* bmpfile, int frame);
void GrabImage(int image, int x, int y, int frame);
int ImageBuffer(int image, int frame);
void DrawImage(int image, int x, int y, int frame);
void DrawBlock(int image, int x, int y, int frame);
void TileImage(int image, int x, int y, int frame);
void TileBlock(int image, int x, int y, int frame);
void DrawImageRect(int image, int x, int y, int rectX, int rectY, int rectWidth, int rectHeight, int frame);
void DrawBlockRect(int image, int x, int y, int rectX, int rectY, int rectWidth, int rectHeight, int frame);
void MaskImage(int image, int red, int green, int blue);
void HandleImage(int image, int x, int y);
void MidHandle(int image);
void AutoMidHandle(int enable);
int ImageWidth(int image);
int ImageHeight(int image);
int ImageXHandle(int image);
int ImageYHandle(int image);

// Image transforms.
void ScaleImage(int image, float xscale, float yscale);
void ResizeImage(int image, float width, float height);
void RotateImage(int image, float angle);
void TFormImage(int image, float a, float b, float c, float d);
void TFormFilter(int enable);

// Collision tests.
int ImagesOverlap(int image1, int x1, int y1, int image2, int x2, int y2);
int ImagesCollide(int image1, int x1, int y1, int frame1, int image2, int x2, int y2, int frame2);
// ImagesCollide as compiled programs call it, with no wrapper frame between
// (TN_DIRECT): its usual call cannot fail, and whatever can (a refused
// handle in debug mode, a mask's memory) runs through a wrapped call.
int ImagesCollideDirect(int image1, int x1, int y1, int frame1, int image2, int x2, int y2, int frame2);
int RectsOverlap(int x1, int y1, int width1, int height1, int x2, int y2, int width2, int height2);
int ImageRectOverlap(int image, int x, int y, int rectX, int rectY, int rectWidth, int rectHeight);
int ImageRectCollide(int image, int x, int y, int frame, int rectX, int rectY, int rectWidth, int rectHeight);

}  // namespace tarn::gfx

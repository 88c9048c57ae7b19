// The font commands. The module keeps a current font, which SetFont also
// gives the current buffer; measuring commands use the module's font.
#include <string>

#include "basic/str.h"
#include "core/load_report.h"
#include "core/error.h"
#include "fonts/font.h"
#include "graphics/buffer.h"
#include "graphics/commands.h"
#include "graphics/graphics_device.h"
#include "graphics/graphics_module.h"

namespace tarn::gfx {

namespace {

// A live font, or null; in debug mode a dead one is an error. Handles are
// tested in every mode: a dead one outside debug mode is ignored.
Font* fontArgument(int handle) {
  Font* font = graphicsDevice().verifyFont(objectOf(handle));
  if (!font && debugFlag) raiseMissing("Font does not exist", handle);
  return font;
}

}  // namespace

void SetFont(int font) {
  Font* f = fontArgument(font);
  if (!f) return;
  graphicsState().font = f;
  graphicsState().buffer->setFont(f);
}

int LoadFont(tnStr* fontname, int height, int bold, int italic, int underline) {
  const std::string name = takeString(fontname);
  const int flags = (bold ? Font::kBold : 0) | (italic ? Font::kItalic : 0) | (underline ? Font::kUnderline : 0);
  const int font = handleOf(graphicsDevice().loadFont(name, height, flags));
  if (!font) reportFailedLoad("LoadFont", name, "a font");
  return font;
}

void FreeFont(int font) {
  Font* f = fontArgument(font);
  if (!f) return;
  if (f == graphicsState().font) {
    Font* fallback = graphicsDevice().defaultFont();
    graphicsState().font = fallback;
    graphicsState().buffer->setFont(fallback);
  }
  graphicsDevice().freeFont(f);
}

int FontWidth() {
  const Font* f = graphicsState().font;
  return f ? f->maxWidth() : 0;
}

int FontHeight() {
  const Font* f = graphicsState().font;
  return f ? f->height() : 0;
}

int StringWidth(tnStr* string) {
  const std::string s = takeString(string);
  const Font* f = graphicsState().font;
  return f ? f->stringWidth(s) : 0;
}

int StringHeight(tnStr* string) {
  releaseString(string);
  return FontHeight();
}

}  // namespace tarn::gfx

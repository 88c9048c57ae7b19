/*
 * Implements how the setup dialog's widgets edit, scroll and map clicks, and works out the
 * dialog's pixel layout. TextField keeps a caret index and a first-visible index into its text.
 * The editing calls move only the caret, so the caller runs keepCaretVisible afterwards to bring
 * first_ to the caret. ListView keeps a selected row (-1 for none) and a top row, clamped against
 * a visible-row count passed in with each call. DialogLayout::make scales fixed dialog-unit
 * positions into screen boxes, and gamesScrollBar and hitTest read those boxes to turn a point
 * into a Part.
 */
#include "multiplay/dialog_widgets.h"

#include <algorithm>
#include <cmath>

namespace tarn::multiplay {

void TextField::setText(std::string_view text) {
  // Text longer than maxChars_ is cut to that many bytes. The caret goes to the end while the
  // scroll returns to 0, so keepCaretVisible is needed before long text shows its caret.
  text_.assign(text.substr(0, std::min(text.size(), maxChars_)));
  caret_ = text_.size();
  first_ = 0;
}

bool TextField::type(char c) {
  // The unsigned cast lets bytes of 128 and above through; as plain signed chars they would read
  // as negative and fail the < 32 test.
  if (static_cast<unsigned char>(c) < 32 || c == 127 || text_.size() >= maxChars_) return false;
  text_.insert(text_.begin() + static_cast<std::ptrdiff_t>(caret_), c);
  ++caret_;
  return true;
}

void TextField::backspace() {
  if (caret_ == 0) return;
  // The caret steps left first, then the character it passed is removed. first_ is pulled back so
  // the view never starts past the caret.
  text_.erase(--caret_, 1);
  first_ = std::min(first_, caret_);
}

void TextField::erase() {
  if (caret_ < text_.size()) text_.erase(caret_, 1);
}

void TextField::left() {
  if (caret_ > 0) --caret_;
}

void TextField::right() {
  if (caret_ < text_.size()) ++caret_;
}

void TextField::home() { caret_ = 0; }
void TextField::end() { caret_ = text_.size(); }

// Every boundary from first_ on is scored by the width of the text before it. Boundary first_ has
// width 0, hence the starting |x|. Ties keep the earlier boundary. Example: prefix widths 0, 6, 12
// with x = 8 give distances 8, 2, 4, so the caret lands one past first_.
void TextField::caretAt(int x, const TextWidth& width) {
  std::size_t best = first_;
  int bestDistance = std::abs(x);
  for (std::size_t i = first_ + 1; i <= text_.size(); ++i) {
    const int distance = std::abs(x - width(std::string_view(text_).substr(first_, i - first_)));
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  caret_ = best;
}

void TextField::keepCaretVisible(const TextWidth& width, int visibleWidth) {
  // After home() or left(), the caret can lie before first_; this scrolls back to it.
  first_ = std::min(first_, caret_);
  const std::string_view all(text_);
  while (first_ < caret_ && width(all.substr(first_, caret_ - first_)) > visibleWidth) ++first_;
}

void ListView::setItems(std::vector<std::string> items, int keep) {
  items_ = std::move(items);
  // keep survives only if it is still a valid row of the new items.
  selected_ = keep >= 0 && keep < static_cast<int>(items_.size()) ? keep : -1;
  // This clamps only to the last item, not to a full page. The next select or scrollBy, which know
  // visibleRows, tighten it.
  top_ = std::clamp(top_, 0, std::max(0, static_cast<int>(items_.size()) - 1));
}

void ListView::select(int row, int visibleRows) {
  if (row < 0 || row >= static_cast<int>(items_.size())) return;
  selected_ = row;
  if (selected_ < top_) top_ = selected_;
  // Scrolls just far enough. Example: top 0, 5 visible rows, select 7 gives top 3, showing rows 3
  // to 7.
  if (visibleRows > 0 && selected_ >= top_ + visibleRows) top_ = selected_ - visibleRows + 1;
  clampTop(visibleRows);
}

void ListView::moveSelection(int delta, int visibleRows) {
  if (items_.empty()) return;
  const int last = static_cast<int>(items_.size()) - 1;
  // With nothing selected, any delta selects row 0.
  select(selected_ < 0 ? 0 : std::clamp(selected_ + delta, 0, last), visibleRows);
}

void ListView::scrollBy(int rows, int visibleRows) {
  top_ += rows;
  clampTop(visibleRows);
}

void ListView::clampTop(int visibleRows) {
  // Example: 10 items and 4 visible rows give a maxTop of 6. A visibleRows of 0 or less counts as
  // 1.
  const int maxTop = std::max(0, static_cast<int>(items_.size()) - std::max(visibleRows, 1));
  top_ = std::clamp(top_, 0, maxTop);
}

int ListView::rowAt(int y, int rowHeight, int visibleRows) const {
  if (y < 0 || rowHeight <= 0) return -1;
  // y is measured from the list's inner top; integer division picks the row band it falls in.
  const int visible = y / rowHeight;
  if (visible >= visibleRows) return -1;
  const int row = top_ + visible;
  return row < static_cast<int>(items_.size()) ? row : -1;
}

namespace {

// The template's sizes in dialog units.
constexpr int kDialogWidthDu = 190;
constexpr int kDialogHeightDu = 199;
constexpr int kBorder = 3;
constexpr int kScreenMargin = 2;

}  // namespace

DialogLayout DialogLayout::make(int screenWidth, int screenHeight, int charWidth, int fontHeight) {
  DialogLayout l;
  charWidth = std::max(charWidth, 1);
  fontHeight = std::max(fontHeight, 1);
  l.lineHeight = fontHeight;
  l.rowHeight = fontHeight + 2;
  l.scrollWidth = std::max(12, fontHeight + 2);
  const int captionHeight = fontHeight + 6;
  // Example: charWidth 8 and fontHeight 15 give sx 2 and sy 2, so the body is 380 by 398 pixels
  // before borders and caption.
  double sx = charWidth / 4.0;
  double sy = (fontHeight + 1) / 8.0;
  const int roomX = screenWidth - 2 * kScreenMargin - 2 * kBorder;
  const int roomY = screenHeight - 2 * kScreenMargin - 2 * kBorder - captionHeight;
  // The scale is floored at 0.5, so on a very small screen the dialog can still be larger than the
  // room.
  if (kDialogWidthDu * sx > roomX) sx = std::max(0.5, static_cast<double>(roomX) / kDialogWidthDu);
  if (kDialogHeightDu * sy > roomY) sy = std::max(0.5, static_cast<double>(roomY) / kDialogHeightDu);
  auto px = [&](int du) { return static_cast<int>(std::lround(du * sx)); };
  auto py = [&](int du) { return static_cast<int>(std::lround(du * sy)); };

  l.frame.w = px(kDialogWidthDu) + 2 * kBorder;
  l.frame.h = py(kDialogHeightDu) + 2 * kBorder + captionHeight;
  l.frame.x = std::max(0, (screenWidth - l.frame.w) / 2);
  l.frame.y = std::max(0, (screenHeight - l.frame.h) / 2);
  l.caption = {l.frame.x + kBorder, l.frame.y + kBorder, l.frame.w - 2 * kBorder, captionHeight};
  const int closeSide = captionHeight - 4;
  l.closeBox = {l.caption.right() - closeSide - 2, l.caption.y + 2, closeSide, closeSide};
  const int cx = l.caption.x;
  const int cy = l.caption.bottom();
  // x, y and w are in dialog units; h is taken as pixels, so callers pass py() where a height is
  // in dialog units.
  auto at = [&](int x, int y, int w, int h) { return Box{cx + px(x), cy + py(y), px(w), h}; };
  const int labelHeight = fontHeight;
  l.connectionLabel = at(10, 11, 170, labelHeight);
  l.connection = at(10, 22, 170, fontHeight + 6);
  l.gamesLabel = at(10, 42, 170, labelHeight);
  l.games = at(10, 53, 170, py(82));
  l.nameLabel = at(10, 144, 170, labelHeight);
  l.name = at(10, 155, 170, std::max(py(12), fontHeight + 4));
  const int buttonHeight = std::max(py(14), fontHeight + 6);
  l.create = at(10, 178, 67, buttonHeight);
  l.cancel = at(135, 178, 45, buttonHeight);
  return l;
}

// Four pixels go to the list's border. Example: games.h 166 with rowHeight 17 gives 9 rows. The
// result is never below 1.
int DialogLayout::gamesRows() const { return std::max(1, (games.h - 4) / std::max(rowHeight, 1)); }

Box DialogLayout::dropDown(int count) const {
  // Two extra pixels cover the border, and there is always at least one row, even with count 0.
  return {connection.x, connection.bottom(), connection.w, std::max(count, 1) * rowHeight + 2};
}

ScrollBar gamesScrollBar(const DialogLayout& layout, const ListView& games) {
  ScrollBar bar;
  const int rows = layout.gamesRows();
  const int count = static_cast<int>(games.items().size());
  // When every row fits, the bar stays hidden and all its boxes stay empty.
  if (count <= rows) return bar;
  bar.shown = true;
  const Box& g = layout.games;
  const int w = layout.scrollWidth;
  bar.track = {g.right() - 2 - w, g.y + 2, w, g.h - 4};
  const int arrow = std::min(w, bar.track.h / 3);
  bar.up = {bar.track.x, bar.track.y, w, arrow};
  bar.down = {bar.track.x, bar.track.bottom() - arrow, w, arrow};
  const int room = bar.track.h - 2 * arrow;
  // The thumb is proportional to the visible share and at least 8 pixels unless the room is
  // smaller. Example: room 100, 9 rows, 30 items give 30.
  const int thumbHeight = std::max(std::min(room, 8), room * rows / count);
  const int maxTop = count - rows;
  // At top 0 the thumb sits just under the up arrow; at maxTop it reaches the down arrow.
  const int thumbY = bar.up.bottom() + (room - thumbHeight) * games.top() / std::max(maxTop, 1);
  bar.thumb = {bar.track.x, thumbY, w, thumbHeight};
  return bar;
}

Hit hitTest(const DialogLayout& layout, int x, int y, bool dropOpen, int dropCount, const ListView& games) {
  Hit hit;
  if (dropOpen) {
    const Box drop = layout.dropDown(dropCount);
    if (drop.contains(x, y)) {
      // One pixel is subtracted for the border. A click anywhere in the open list returns here,
      // even past the last row, so it never reaches the widgets beneath.
      const int row = (y - drop.y - 1) / std::max(layout.rowHeight, 1);
      if (row >= 0 && row < dropCount) hit = {Part::dropItem, row};
      return hit;
    }
  }
  if (layout.closeBox.contains(x, y)) return {Part::close, -1};
  if (layout.connection.contains(x, y)) return {Part::connection, -1};
  if (layout.games.contains(x, y)) {
    const ScrollBar bar = gamesScrollBar(layout, games);
    if (bar.shown && bar.track.contains(x, y)) {
      if (bar.up.contains(x, y)) return {Part::gamesUp, -1};
      if (bar.down.contains(x, y)) return {Part::gamesDown, -1};
      if (y < bar.thumb.y) return {Part::gamesPageUp, -1};
      if (y >= bar.thumb.bottom()) return {Part::gamesPageDown, -1};
      return {Part::none, -1};  // the thumb itself
    }
    // A click below the last row still counts as the list, with row -1.
    return {Part::games, games.rowAt(y - layout.games.y - 2, layout.rowHeight, layout.gamesRows())};
  }
  if (layout.name.contains(x, y)) return {Part::name, -1};
  if (layout.create.contains(x, y)) return {Part::create, -1};
  if (layout.cancel.contains(x, y)) return {Part::cancel, -1};
  return hit;
}

std::vector<std::string> wrapText(std::string_view text, int maxWidth, const TextWidth& width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < text.size()) {
    // find returns npos for the last word; min turns that into the end of the text.
    const std::size_t space = std::min(text.find(' ', i), text.size());
    const std::string_view word = text.substr(i, space - i);
    i = space + 1;
    // A run of spaces yields empty words, which are skipped, so words end up separated by single
    // spaces.
    if (word.empty()) continue;
    const std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
    // The first word on an empty line is always taken; if it is too wide, the loop below splits
    // it.
    if (line.empty() || width(candidate) <= maxWidth) {
      line = candidate;
    } else {
      lines.push_back(line);
      line = std::string(word);
    }
    // A word wider than a line is cut where it no longer fits.
    while (line.size() > 1 && width(line) > maxWidth) {
      std::size_t fit = line.size() - 1;
      while (fit > 1 && width(std::string_view(line).substr(0, fit)) > maxWidth) --fit;
      lines.push_back(line.substr(0, fit));
      line.erase(0, fit);
    }
  }
  // Empty text still gives one empty line.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

ModalLayout layoutModal(int screenWidth, int screenHeight, int lineHeight, const TextWidth& width,
                        std::string_view caption, std::string_view text, bool icon, bool field, bool cancel) {
  ModalLayout m;
  const int pad = 10;
  const int captionHeight = lineHeight + 6;
  const int iconSide = icon ? lineHeight * 2 + 4 : 0;
  const int iconRoom = icon ? iconSide + pad : 0;
  // Example: on a 640-pixel screen, min(480, 360) - 20 = 340. An icon at lineHeight 16 takes 46
  // more, leaving 294. The result is never below 80.
  const int maxText = std::max(80, std::min(screenWidth * 3 / 4, 360) - 2 * pad - iconRoom);
  m.lines = wrapText(text, maxText, width);
  int textWidth = 0;
  for (const std::string& l : m.lines) textWidth = std::max(textWidth, width(l));
  const int fieldWidth = field ? std::max(textWidth, std::min(maxText, 220)) : 0;
  // Both buttons take the width of the wider label, "Cancel".
  const int buttonWidth = std::max(width("Cancel") + 24, 64);
  const int buttonHeight = lineHeight + 8;
  const int buttons = cancel ? 2 * buttonWidth + pad : buttonWidth;
  // The body is as wide as the widest of the content row, the button row and the caption text plus
  // room for the close box.
  const int inner = std::max({iconRoom + std::max(textWidth, fieldWidth), buttons, width(caption) + captionHeight + pad});
  const int textHeight = static_cast<int>(m.lines.size()) * lineHeight;
  const int body = std::max(textHeight, iconSide) + (field ? pad + lineHeight + 6 : 0);
  // The width is capped at the screen; the height is not.
  m.frame.w = std::min(inner + 2 * pad + 6, std::max(screenWidth, 1));
  m.frame.h = 3 + captionHeight + pad + body + pad + buttonHeight + pad + 3;
  m.frame.x = std::max(0, (screenWidth - m.frame.w) / 2);
  m.frame.y = std::max(0, (screenHeight - m.frame.h) / 2);
  m.caption = {m.frame.x + 3, m.frame.y + 3, m.frame.w - 6, captionHeight};
  const int left = m.frame.x + 3 + pad;
  const int top = m.caption.bottom() + pad;
  if (icon) m.icon = {left, top, iconSide, iconSide};
  // Short text is centred vertically beside the icon.
  m.text = {left + iconRoom, top + std::max(0, (iconSide - textHeight) / 2), textWidth, textHeight};
  if (field) m.field = {left + iconRoom, top + textHeight + pad, fieldWidth, lineHeight + 6};
  const int buttonsY = top + body + pad;
  // The button row is centred as one group.
  const int buttonsX = m.frame.x + (m.frame.w - buttons) / 2;
  m.ok = {buttonsX, buttonsY, buttonWidth, buttonHeight};
  if (cancel) m.cancel = {buttonsX + buttonWidth + pad, buttonsY, buttonWidth, buttonHeight};
  return m;
}

}  // namespace tarn::multiplay

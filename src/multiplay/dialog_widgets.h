// The pieces the setup dialog is made of, kept free of drawing and of the
// host so that their behaviour (where a point falls, how a field edits, how a
// list scrolls and keeps its selection) can be checked on its own: boxes,
// the single-line text field, the list of rows, and the dialog's layout.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::multiplay {

struct Box {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
  int right() const { return x + w; }
  int bottom() const { return y + h; }
};

// Width in pixels of a run of text in the dialog's font.
using TextWidth = std::function<int(std::string_view)>;

// A single-line text field: a caret, a limit on its length, and a first
// visible character that follows the caret when the text is wider than the
// field.
class TextField {
 public:
  explicit TextField(std::size_t maxChars) : maxChars_(maxChars) {}

  const std::string& text() const { return text_; }
  void setText(std::string_view text);
  std::size_t caret() const { return caret_; }
  std::size_t firstVisible() const { return first_; }

  // A character typed at the caret; false when the field is full or the
  // character is a control character.
  bool type(char c);
  void backspace();
  void erase();  // the character after the caret
  void left();
  void right();
  void home();
  void end();
  // Puts the caret at the character boundary nearest to x pixels from the
  // field's first visible character.
  void caretAt(int x, const TextWidth& width);
  // Scrolls so the caret lies within visibleWidth pixels.
  void keepCaretVisible(const TextWidth& width, int visibleWidth);

 private:
  std::string text_;
  std::size_t maxChars_;
  std::size_t caret_ = 0;
  std::size_t first_ = 0;
};

// A list of rows with one selected row (or none) and a first visible row.
class ListView {
 public:
  const std::vector<std::string>& items() const { return items_; }
  int selected() const { return selected_; }
  int top() const { return top_; }

  // New rows; the selection is cleared unless keep names a row that stays.
  void setItems(std::vector<std::string> items, int keep = -1);
  void select(int row, int visibleRows);
  void clearSelection() { selected_ = -1; }
  // Moves the selection by delta rows (the first row when none is selected).
  void moveSelection(int delta, int visibleRows);
  void scrollBy(int rows, int visibleRows);
  // The row at y pixels below the list's inner top, or -1.
  int rowAt(int y, int rowHeight, int visibleRows) const;

 private:
  void clampTop(int visibleRows);
  std::vector<std::string> items_;
  int selected_ = -1;
  int top_ = 0;
};

// Where everything of the dialog is, in screen pixels. The template's
// dialog units are turned into pixels from the font (a quarter of a
// character's width across, an eighth of a line down), then shrunk so the
// whole dialog fits on the screen of the program's mode.
struct DialogLayout {
  int rowHeight = 0;     // one row of the list and the drop-down
  int lineHeight = 0;    // the font's height
  int scrollWidth = 0;   // the list's scroll bar
  Box frame;             // the whole dialog with its border
  Box caption;           // the title bar
  Box closeBox;          // the title bar's close button
  Box connectionLabel;
  Box connection;        // the drop-down list's closed box
  Box gamesLabel;
  Box games;             // the list box, border included
  Box nameLabel;
  Box name;              // the text field, border included
  Box create;
  Box cancel;

  static DialogLayout make(int screenWidth, int screenHeight, int charWidth, int fontHeight);
  // The rows of the list that fit inside its border.
  int gamesRows() const;
  // The drop-down's open list of count rows, under the closed box.
  Box dropDown(int count) const;
};

// The parts of the dialog a point can fall on.
enum class Part { none, close, connection, dropItem, games, gamesUp, gamesDown, gamesPageUp, gamesPageDown, name, create, cancel };

struct Hit {
  Part part = Part::none;
  int row = -1;  // the drop-down item or list row, where there is one
};

// Which part of the dialog (x, y) falls on. With the drop-down open
// (dropCount rows), its list lies over everything else. The list's scroll
// bar counts only when the list holds more rows than it shows.
Hit hitTest(const DialogLayout& layout, int x, int y, bool dropOpen, int dropCount, const ListView& games);

// The scroll bar's parts for a list: arrows at both ends, the thumb between.
struct ScrollBar {
  bool shown = false;
  Box track;
  Box up;
  Box down;
  Box thumb;
};
ScrollBar gamesScrollBar(const DialogLayout& layout, const ListView& games);

// A modal box over the dialog: a caption, lines of text, optionally a text
// field, and one or two buttons.
struct ModalLayout {
  Box frame;
  Box caption;
  Box icon;  // empty when there is no icon
  std::vector<std::string> lines;
  Box text;
  Box field;  // empty without a field
  Box ok;
  Box cancel;  // empty with OK alone
};

// Breaks text into lines of at most maxWidth pixels, at spaces where it can.
std::vector<std::string> wrapText(std::string_view text, int maxWidth, const TextWidth& width);

ModalLayout layoutModal(int screenWidth, int screenHeight, int lineHeight, const TextWidth& width,
                        std::string_view caption, std::string_view text, bool icon, bool field, bool cancel);

}  // namespace tarn::multiplay

/*
 * Turns the tokens of a Tarn Basic source file, and of every file it includes, into the statement
 * and expression tree of a Program, by recursive descent. A Parser tokenizes its file when it is
 * built; parseFile parses blocks until the End token, and each statement kind has its own routine
 * that parses the nested blocks and closers it owns. Statement errors are thrown as ParseError and
 * caught once per statement, which records the message in Diagnostics, skips to the next separator
 * and goes on, so one run reports many errors. An Include builds a nested Parser on the loaded
 * file that appends into the same Block and shares the Sources, Diagnostics and loader.
 * Expressions go from Or/Xor, the loosest, through And, Not, comparisons, + and -, then * / Mod
 * Shl Shr Sar, then ^, unary operators and postfix field access.
 */
#include "parser.h"

#include <algorithm>
#include <utility>

namespace tb {

namespace {

// Thrown by fail and caught in parseOneStatement or parseType. An empty message means the fault
// was already reported, and nothing is printed for it.
struct ParseError {
  Pos pos;
  std::string message;
};

// Words that only the language itself may use.
const std::set<std::string>& reserved() {
  // Compared against Token::text, while messages quote Token::spelling, so every entry is written
  // in lower case.
  static const std::set<std::string> words = {
      "if", "then", "else", "elseif", "endif", "end", "select", "case", "default", "for", "to", "step",
      "next", "each", "while", "wend", "repeat", "until", "forever", "exit", "goto", "gosub", "return",
      "data", "read", "restore", "local", "global", "const", "dim", "type", "field", "function", "new",
      "delete", "insert", "before", "after", "first", "last", "object", "handle", "mod", "shl", "shr",
      "sar", "and", "or", "xor", "not", "true", "false", "pi", "null", "include", "int", "float", "str",
      "abs", "sgn"};
  return words;
}

// kMaxDepth bounds both statement nesting and the recursion of expression parsing (DepthGuard).
// kMaxTreeDepth bounds the depth of trees that loops build, such as operator and field chains.
// kMaxIncludeDepth bounds nested Include files.
constexpr int kMaxDepth = 200;
constexpr int kMaxTreeDepth = 1000;
constexpr int kMaxIncludeDepth = 32;

class Parser {
 public:
  // The whole file is tokenized up front, and parsing then moves only by the index pos_ into
  // toks_.
  Parser(Sources& sources, int file, Diagnostics& diag, const IncludeLoader& loader, int includeDepth)
      : sources_(sources), diag_(diag), loader_(loader), includeDepth_(includeDepth),
        toks_(tokenize(sources, file, diag)) {}

  // Parses the whole file into `out` (the top level, or a block an Include sits in).
  void parseFile(Block& out, int blockDepth) {
    // parseBlock stops at End or at any terminator. A terminator left here has no open statement
    // at this level, for example a Wend with no While, so it is reported, its line is dropped and
    // parsing resumes.
    for (;;) {
      parseBlock(out, blockDepth);
      if (cur().kind == Tok::End) return;
      // A block end that belongs to nothing open here.
      // Appended to a string, not "'" + ...: a false -Wrestrict from gcc 12 at -O2.
      error(cur().pos, std::string("'") + describe(cur()) + "' without a matching opening statement");
      skipLine();
    }
  }

 private:
  // ---- tokens -------------------------------------------------------------
  const Token& cur() const { return toks_[pos_]; }
  // Indices past the end clamp to the last token, so looking ahead near the end of the file never
  // reads out of range.
  const Token& peek(std::size_t n = 1) const {
    return toks_[pos_ + n < toks_.size() ? pos_ + n : toks_.size() - 1];
  }
  // Never moves past the last token: with 5 tokens, pos_ stays at 4 however often this is called.
  void advance() {
    if (pos_ + 1 < toks_.size()) ++pos_;
  }
  static bool kw(const Token& t, const char* word) { return t.kind == Tok::Name && t.text == word; }
  bool isKw(const char* word) const { return kw(cur(), word); }
  bool isOp(const char* op) const { return cur().kind == Tok::Op && cur().text == op; }
  bool acceptOp(const char* op) {
    if (!isOp(op)) return false;
    advance();
    return true;
  }
  bool acceptKw(const char* word) {
    if (!isKw(word)) return false;
    advance();
    return true;
  }
  // fail abandons the statement being parsed. error only records a message, and parsing goes on.
  [[noreturn]] void fail(const Pos& pos, const std::string& message) { throw ParseError{pos, message}; }
  void error(const Pos& pos, const std::string& message) { diag_.error(pos, message); }
  void expectOp(const char* op) {
    if (!acceptOp(op)) fail(cur().pos, std::string("expected '") + op + "' but found " + quoted(cur()));
  }
  void expectKw(const char* word, const char* shown) {
    if (!acceptKw(word)) fail(cur().pos, std::string("expected '") + shown + "' but found " + quoted(cur()));
  }
  static std::string describe(const Token& t) {
    switch (t.kind) {
      case Tok::End: return "end of file";
      case Tok::Newline: return "end of line";
      case Tok::Colon: return ":";
      case Tok::String: return "\"" + t.text + "\"";
      case Tok::Label: return "." + t.spelling;
      case Tok::Name: {
        std::string s = t.spelling;
        if (t.suffix == '.') s += "." + t.typeSpelling;
        else if (t.suffix) s += t.suffix;
        return s;
      }
      default: return t.text;
    }
  }
  static std::string quoted(const Token& t) {
    if (t.kind == Tok::End || t.kind == Tok::Newline) return describe(t);
    return "'" + describe(t) + "'";
  }
  bool atStatementEnd() const {
    return cur().kind == Tok::Newline || cur().kind == Tok::Colon || cur().kind == Tok::End || isKw("else");
  }
  void skipLine() {
    while (cur().kind != Tok::Newline && cur().kind != Tok::End) advance();
  }
  // The '.' suffix keeps its type part (typeName and typeSpelling) along with the name.
  static Name nameOf(const Token& t) {
    return Name{t.pos, t.text, t.spelling, t.suffix, t.typeName, t.typeSpelling};
  }
  Name expectName(const char* what) {
    if (cur().kind != Tok::Name) fail(cur().pos, std::string("expected ") + what + " but found " + quoted(cur()));
    // reservedName always throws, so a reserved word never becomes a Name through this path.
    if (reserved().count(cur().text)) reservedName(cur(), what);
    Name n = nameOf(cur());
    advance();
    return n;
  }
  // A reserved word where a name belongs: said once per word; a later use
  // fails the statement without another message (the first one stands).
  [[noreturn]] void reservedName(const Token& t, std::string what) {
    // Trims the description for the message: "a function name" becomes "a function", and both "a
    // name" and "a variable name" become "a variable".
    if (what == "a name" || what == "a variable name") what = "a variable";
    else if (what.size() > 5 && what.compare(what.size() - 5, 5, " name") == 0) what.resize(what.size() - 5);
    // Once Diagnostics has seen this word misused, the failure carries an empty message, which the
    // catchers print nothing for.
    if (!diag_.firstMisuse(t.text)) fail(t.pos, "");
    fail(t.pos, "'" + t.spelling + "' is a reserved word and cannot name " + what);
  }

  // A type name: a plain name without suffix.
  Name expectTypeName() {
    Name n = expectName("a type name");
    if (n.suffix) fail(n.pos, "a type name has no suffix");
    return n;
  }
  Name expectLabelName() {
    // The leading '.' of a label is optional where a label is named, so both Goto .start and Goto
    // start are read.
    acceptOp(".");
    return expectName("a label name");
  }

  // Terminators end a block; the statement that opened it decides whether
  // the one found is its own.
  bool atTerminator(int depth) const {
    // Closing words always end a block. End counts only before If, Function, Type or Select, so a
    // bare End is left as the End command. Inside a nested block a Function or Type header also
    // ends the block, and the open statement then reports its missing closer instead of parsing
    // one declaration inside another.
    const Token& t = cur();
    if (t.kind != Tok::Name) return false;
    const std::string& w = t.text;
    if (w == "elseif" || w == "else" || w == "endif" || w == "case" || w == "default" || w == "next" ||
        w == "wend" || w == "until" || w == "forever") {
      return true;
    }
    if (w == "end") {
      const Token& n = peek();
      return kw(n, "if") || kw(n, "function") || kw(n, "type") || kw(n, "select");
    }
    if (depth > 0 && (w == "function" || w == "type")) return true;
    return false;
  }

  // ---- blocks --------------------------------------------------------------
  void parseBlock(Block& out, int depth) {
    // Blank lines and extra colons are skipped. A terminator is not consumed here: the statement
    // that opened the block takes its own closer or reports a missing one.
    for (;;) {
      while (cur().kind == Tok::Newline || cur().kind == Tok::Colon) advance();
      if (cur().kind == Tok::End || atTerminator(depth)) return;
      parseOneStatement(out, depth);
    }
  }

  void parseOneStatement(Block& out, int depth) {
    // start lets the recovery below look at every token the failed statement consumed.
    const std::size_t start = pos_;
    try {
      parseStatement(out, depth, false);
      // A block end that closed the statement early is reported by its owner.
      if (!atStatementEnd() && !atTerminator(depth)) fail(cur().pos, "expected the end of the statement but found " + quoted(cur()));
      // Reached for an Else on the same line right after a complete statement that is not a
      // one-line If, such as 'x = 1 Else'. atStatementEnd counts Else as an end so that one-line
      // Ifs can stop at it.
      if (isKw("else")) fail(cur().pos, "'Else' without 'If'");
    } catch (const ParseError& e) {
      while (cur().kind != Tok::Newline && cur().kind != Tok::Colon && cur().kind != Tok::End) advance();
      // The names of a statement that did not parse were used all the same.
      bool reusesMisused = false;
      // Every name token from the start of the statement up to where recovery stopped goes into
      // namesInFailedStatements. Only names at or before the error position decide whether the
      // failure followed from a reserved word that was already reported.
      for (std::size_t k = start; k < pos_ && k < toks_.size(); ++k) {
        if (toks_[k].kind != Tok::Name) continue;
        diag_.namesInFailedStatements.insert(toks_[k].text);
        if (toks_[k].pos.line < e.pos.line || (toks_[k].pos.line == e.pos.line && toks_[k].pos.col <= e.pos.col)) {
          reusesMisused = reusesMisused || (diag_.misused(toks_[k].text) && reserved().count(toks_[k].text));
        }
      }
      // An empty message, or one caused by a reserved word already reported
      // as a name, would only repeat what was said.
      if (!e.message.empty() && (e.message.find("reserved word") != std::string::npos || !reusesMisused)) {
        // A message that itself names a reserved word is always printed. Any other message is
        // dropped when the statement reused an already reported reserved word before the error
        // point.
        error(e.pos, e.message);
      }
    }
  }

  // Statements of a one-line If, up to the end of the line or its Else.
  void parseInline(Block& out, int depth) {
    // Colons separate the statements. Stopping at Else leaves that word for parseIf to take as the
    // one-line Else branch.
    for (;;) {
      while (cur().kind == Tok::Colon) advance();
      if (cur().kind == Tok::Newline || cur().kind == Tok::End || isKw("else")) return;
      parseStatement(out, depth, true);
      if (!atStatementEnd()) fail(cur().pos, "expected the end of the statement but found " + quoted(cur()));
    }
  }

  // Every statement node starts at the position of the token that opened it; the callers fill in
  // the rest.
  StmtP make(SK kind, const Pos& pos) {
    auto s = std::make_unique<Stmt>();
    s->kind = kind;
    s->pos = pos;
    return s;
  }

  // inlineIf is true for the statements of a one-line If. It forbids block forms such as Function,
  // Type or a block If there.
  void parseStatement(Block& out, int depth, bool inlineIf) {
    const Token t = cur();
    // Checked at the start of each statement: a statement at depth 201 fails before the recursion
    // goes any deeper.
    if (depth > kMaxDepth) fail(t.pos, "statements nested too deeply");
    if (t.kind == Tok::Label) {
      auto s = make(SK::Label, t.pos);
      s->name = Name{t.pos, t.text, t.spelling, 0, {}, {}};
      advance();
      out.push_back(std::move(s));
      return;
    }
    if (t.kind != Tok::Name) fail(t.pos, "expected a statement but found " + quoted(t));
    const std::string& w = t.text;
    if (w == "if") return parseIf(out, depth, inlineIf);
    if (w == "select") return parseSelect(out, depth);
    if (w == "for") return parseFor(out, depth);
    if (w == "while") return parseWhile(out, depth);
    if (w == "repeat") return parseRepeat(out, depth);
    if (w == "exit") {
      advance();
      out.push_back(make(SK::Exit, t.pos));
      return;
    }
    if (w == "goto" || w == "gosub") {
      advance();
      auto s = make(w == "goto" ? SK::Goto : SK::Gosub, t.pos);
      // Goto and Gosub both store their target label in name.
      s->name = expectLabelName();
      out.push_back(std::move(s));
      return;
    }
    if (w == "return") {
      advance();
      auto s = make(SK::Return, t.pos);
      // The value is optional: a Return followed by a colon, the end of the line or an Else stores
      // no expression.
      if (!atStatementEnd()) s->exprs.push_back(parseExpr());
      out.push_back(std::move(s));
      return;
    }
    if (w == "data") {
      advance();
      auto s = make(SK::Data, t.pos);
      do s->exprs.push_back(parseExpr());
      while (acceptOp(","));
      out.push_back(std::move(s));
      return;
    }
    if (w == "read") {
      advance();
      auto s = make(SK::Read, t.pos);
      // Targets are parsed as postfix forms, so variables, vector elements and field accesses are
      // read (Read a, v[2], o\x), but operators are not.
      do s->exprs.push_back(parsePostfix());
      while (acceptOp(","));
      out.push_back(std::move(s));
      return;
    }
    if (w == "restore") {
      advance();
      auto s = make(SK::Restore, t.pos);
      if (!atStatementEnd()) {
        s->name = expectLabelName();
        s->hasLabel = true;
      }
      out.push_back(std::move(s));
      return;
    }
    // Local, Global and Const share one form: comma-separated declarations, each with an optional
    // [size] and an optional = value.
    if (w == "local" || w == "global" || w == "const") {
      advance();
      auto s = make(w == "local" ? SK::Local : w == "global" ? SK::Global : SK::Const, t.pos);
      do s->decls.push_back(parseDecl(true, true));
      while (acceptOp(","));
      out.push_back(std::move(s));
      return;
    }
    if (w == "dim") {
      advance();
      // Each array in one Dim line becomes its own Dim statement. For example, Dim a(10), b(3, 4)
      // gives two statements, with one and then two size expressions.
      do {
        auto s = make(SK::Dim, cur().pos);
        s->name = expectName("an array name");
        if (s->name.suffix == '.' || true) {
        }
        expectOp("(");
        do s->exprs.push_back(parseExpr());
        while (acceptOp(","));
        expectOp(")");
        out.push_back(std::move(s));
      } while (acceptOp(","));
      return;
    }
    if (w == "delete") {
      advance();
      // Delete Each names a type; a plain Delete takes any expression.
      if (acceptKw("each")) {
        auto s = make(SK::DeleteEach, t.pos);
        s->name = expectTypeName();
        out.push_back(std::move(s));
        return;
      }
      auto s = make(SK::Delete, t.pos);
      s->exprs.push_back(parseExpr());
      out.push_back(std::move(s));
      return;
    }
    if (w == "insert") {
      advance();
      // exprs[0] is the object being moved and exprs[1] is the anchor. insertBefore stays false
      // for After.
      auto s = make(SK::Insert, t.pos);
      s->exprs.push_back(parseExpr());
      if (acceptKw("before")) s->insertBefore = true;
      else if (!acceptKw("after")) fail(cur().pos, "expected 'Before' or 'After' but found " + quoted(cur()));
      s->exprs.push_back(parseExpr());
      out.push_back(std::move(s));
      return;
    }
    if (w == "function") {
      // Only the top level may declare these. An included file is parsed at the depth of its
      // Include, so an Include inside a block cannot declare a Function or Type either.
      if (depth > 0 || inlineIf) fail(t.pos, "a Function cannot be declared inside another statement");
      return parseFunction(out);
    }
    if (w == "type") {
      if (depth > 0 || inlineIf) fail(t.pos, "a Type cannot be declared inside another statement");
      return parseType(out);
    }
    if (w == "field") fail(t.pos, "'Field' outside a Type");
    if (w == "include") return parseInclude(out, depth);
    // An End not followed by If, Function, Type or Select falls through to parseAssignOrCall as
    // the End command. Any other reserved word that starts a statement fails here. Followed by
    // '=', '[' or '(', it is reported as a reserved word used as a variable.
    if (w == "end" && !atTerminator(depth)) {
      // The End command.
    } else if (reserved().count(w) && w != "end") {
      const Token& n = peek();
      if (n.kind == Tok::Op && (n.text == "=" || n.text == "[" || n.text == "(")) reservedName(t, "a variable");
      fail(t.pos, "unexpected '" + t.spelling + "'");
    }
    parseAssignOrCall(out);
  }

  // Fields use allowVector without allowInit. Parameters use allowInit without allowVector, so a
  // parameter can carry a default value.
  Decl parseDecl(bool allowVector, bool allowInit) {
    Decl d;
    d.name = expectName("a name");
    if (allowVector && acceptOp("[")) {
      d.vectorSize = parseExpr();
      expectOp("]");
    }
    if (allowInit && acceptOp("=")) d.init = parseExpr();
    return d;
  }

  // Lookahead chooses among an assignment, a call with parentheses and a call without them. A bare
  // name followed by arguments is a call; the checker decides later what the name refers to.
  void parseAssignOrCall(Block& out) {
    const Token t = cur();
    const std::size_t start = pos_;
    if (t.kind == Tok::Name) {
      const Token& next = peek();
      if (next.kind == Tok::Op && peek(2).kind == Tok::Op && peek(2).text == "=" &&
          (next.text == "+" || next.text == "-" || next.text == "*" || next.text == "/")) {
        // x += 1: say how this language writes it.
        const std::string line = sources_.lineText(peek(2).pos);
        // The source text after the operator, cut at the first ':' and trimmed, is quoted back in
        // the suggestion; "..." stands in when the line has nothing more.
        std::string rest = line.substr(std::min(line.size(), static_cast<std::size_t>(peek(2).pos.col)));
        const std::size_t first = rest.find_first_not_of(" \t");
        rest = first == std::string::npos ? "..." : rest.substr(first);
        const std::size_t colon = rest.find(':');
        if (colon != std::string::npos) rest.resize(colon);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.pop_back();
        const std::string name = describe(t);
        fail(next.pos, "Tarn Basic has no '" + next.text + "=': write " + name + " = " + name + " " + next.text + " " + rest);
      }
      // Only these four tokens after a name begin a postfix target. Any other token makes the
      // statement a call without parentheses, such as 'Print a'.
      const bool postfix = next.kind == Tok::Op &&
                           (next.text == "(" || next.text == "[" || next.text == "\\" || next.text == "=");
      if (postfix) {
        ExprP target = parsePostfix();
        if (acceptOp("=")) {
          auto s = make(SK::Assign, t.pos);
          s->exprs.push_back(std::move(target));
          s->exprs.push_back(parseExpr());
          out.push_back(std::move(s));
          return;
        }
        // A call with parentheses stands alone as a statement only when nothing follows it.
        // callParens records that the arguments were written in parentheses.
        if (target->kind == EK::Call && atStatementEnd()) {
          auto s = make(SK::Call, t.pos);
          s->name = target->name;
          s->exprs = std::move(target->args);
          s->callParens = true;
          out.push_back(std::move(s));
          return;
        }
        if (target->kind != EK::Call) fail(cur().pos, "expected '=' but found " + quoted(cur()));
        // For example, in 'Print (a + b) * 2', parsePostfix reads Print(a + b) as a call and then
        // meets '*'. The parser rewinds, and reads the line as a call without parentheses whose
        // first argument is (a + b) * 2.
        pos_ = start;  // a call whose first argument starts with '('
      }
      if (reserved().count(t.text) && t.text != "end") {
        if (next.kind == Tok::Op && next.text == "=") reservedName(t, "a variable");
        fail(t.pos, "unexpected '" + t.spelling + "'");
      }
      // Without parentheses the arguments run, comma-separated, up to the end of the statement; a
      // name alone, such as End, is a call with no arguments.
      auto s = make(SK::Call, t.pos);
      s->name = nameOf(t);
      advance();
      if (!atStatementEnd()) {
        do s->exprs.push_back(parseExpr());
        while (acceptOp(","));
      }
      out.push_back(std::move(s));
      return;
    }
    fail(t.pos, "expected a statement but found " + quoted(t));
  }

  void parseInclude(Block& out, int depth) {
    const Token t = cur();
    advance();
    if (cur().kind != Tok::String) fail(cur().pos, "expected a file name in quotes after 'Include'");
    const std::string name = cur().text;
    advance();
    // Checked after the file name is read, so the failing Include is still consumed. A file at
    // includeDepth_ 32, which is 32 levels below the main file, cannot include another.
    if (includeDepth_ >= kMaxIncludeDepth) fail(t.pos, "Include nested too deeply");
    std::string message;
    const int file = loader_(t.pos.file, name, message);
    // The loader in main.cpp returns -2 for a file that was already included, whose canonical path
    // is already in its set; the Include then adds nothing. It returns -1 with a message when no
    // candidate path can be read.
    if (file == -2) return;
    if (file < 0) fail(t.pos, message);
    // The nested parser stops at its own file's End token, so an included file cannot close a
    // block that its includer opened; a stray closer there is reported inside the included file.
    Parser inner(sources_, file, diag_, loader_, includeDepth_ + 1);
    inner.parseFile(out, depth);
  }

  void expectLineEnd() {
    if (cur().kind != Tok::Newline && cur().kind != Tok::Colon && cur().kind != Tok::End) {
      fail(cur().pos, "expected the end of the line but found " + quoted(cur()));
    }
  }

  // Reported where the closer was due, with a note at the opener.
  void missing(const Pos& opened, const char* what, const char* end) {
    // 'found' names what stood where the closer was due: the end of the file, an 'End X' pair such
    // as 'End Function', or the quoted token. No token is consumed, so an enclosing statement can
    // still take the closer that was found.
    const std::string found = cur().kind == Tok::End ? std::string("the end of the file")
                              : cur().kind == Tok::Name && cur().text == "end" && peek().kind == Tok::Name
                                  ? "'" + describe(cur()) + " " + describe(peek()) + "'"
                                  : quoted(cur());
    error(cur().pos, std::string("'") + what + "' without '" + end + "': expected '" + end + "' before " + found);
    diag_.note(opened, std::string("the '") + what + "' that is not closed");
  }

  void parseIf(Block& out, int depth, bool inlineIf) {
    const Pos pos = cur().pos;
    advance();
    auto s = make(SK::If, pos);
    Branch first;
    first.pos = pos;
    first.cond = parseExpr();
    // Then is optional in the block form; in the one-line form it must be present and followed by
    // a statement on the same line.
    const bool then = acceptKw("then");
    if (then && cur().kind != Tok::Newline && cur().kind != Tok::End) {
      // One-line form.
      parseInline(first.body, depth + 1);
      s->branches.push_back(std::move(first));
      if (acceptKw("else")) {
        s->hasElse = true;
        parseInline(s->elseBody, depth + 1);
      }
      out.push_back(std::move(s));
      return;
    }
    // For example, 'If a Then If b Then' with nothing after it would open a block inside a
    // one-line If.
    if (inlineIf) fail(pos, "a block If cannot follow 'Then' on the same line");
    expectLineEnd();
    parseBlock(first.body, depth + 1);
    s->branches.push_back(std::move(first));
    for (;;) {
      // 'Else If' written as two words starts another branch, just like ElseIf, not an Else block
      // holding a nested If.
      if (isKw("elseif") || (isKw("else") && kw(peek(), "if"))) {
        Branch b;
        b.pos = cur().pos;
        if (isKw("else")) advance();
        advance();
        b.cond = parseExpr();
        acceptKw("then");
        expectLineEnd();
        parseBlock(b.body, depth + 1);
        s->branches.push_back(std::move(b));
        continue;
      }
      if (isKw("else")) {
        // A second Else is reported but parsed anyway; its body replaces the first one's, so the
        // tree keeps only the last Else.
        if (s->hasElse) error(cur().pos, "a second 'Else' in one If");
        advance();
        s->hasElse = true;
        s->elseBody.clear();
        parseBlock(s->elseBody, depth + 1);
        continue;
      }
      if (isKw("endif")) {
        advance();
        break;
      }
      if (isKw("end") && kw(peek(), "if")) {
        advance();
        advance();
        break;
      }
      missing(pos, "If", "EndIf");
      break;
    }
    out.push_back(std::move(s));
  }

  void parseSelect(Block& out, int depth) {
    const Pos pos = cur().pos;
    advance();
    auto s = make(SK::Select, pos);
    s->exprs.push_back(parseExpr());
    expectLineEnd();
    Block stray;
    // Statements before the first Case are parsed into a throwaway block, so they are still
    // checked for syntax; one error is then reported, at the first of them.
    parseBlock(stray, depth + 1);
    if (!stray.empty()) error(stray.front()->pos, "a statement before the first 'Case' of a Select");
    for (;;) {
      if (isKw("case") || isKw("default")) {
        Case c;
        c.pos = cur().pos;
        c.isDefault = isKw("default");
        advance();
        if (!c.isDefault) {
          // Default takes no values. A Case line may list several values, separated by commas.
          do c.values.push_back(parseExpr());
          while (acceptOp(","));
        }
        // Statements may follow on the same line after ':'.
        if (cur().kind != Tok::Colon) expectLineEnd();
        parseBlock(c.body, depth + 1);
        s->cases.push_back(std::move(c));
        continue;
      }
      if (isKw("end") && kw(peek(), "select")) {
        advance();
        advance();
        break;
      }
      missing(pos, "Select", "End Select");
      break;
    }
    out.push_back(std::move(s));
  }

  // A For Each keeps the loop variable in exprs[0] and the type in name. A counted For keeps the
  // variable, start and limit in exprs, plus the Step expression when it is given (three or four
  // entries).
  void parseFor(Block& out, int depth) {
    const Pos pos = cur().pos;
    advance();
    const Token varTok = cur();
    Name var = expectName("a variable name");
    expectOp("=");
    StmtP s;
    if (acceptKw("each")) {
      s = make(SK::ForEach, pos);
      auto v = std::make_unique<Expr>();
      v->kind = EK::Var;
      v->pos = var.pos;
      v->name = var;
      s->exprs.push_back(std::move(v));
      s->name = expectTypeName();
    } else {
      s = make(SK::For, pos);
      auto v = std::make_unique<Expr>();
      v->kind = EK::Var;
      v->pos = var.pos;
      v->name = var;
      s->exprs.push_back(std::move(v));
      s->exprs.push_back(parseExpr());
      expectKw("to", "To");
      s->exprs.push_back(parseExpr());
      if (acceptKw("step")) s->exprs.push_back(parseExpr());
    }
    expectLineEnd();
    parseBlock(s->body, depth + 1);
    if (acceptKw("next")) {
      // A name after Next is consumed, and for a counted For it must be the loop variable. With
      // 'For i = 1 To 10' ... 'Next j', the error is reported at j with a note at the For, but the
      // loop is still closed. A reserved word after Next is left for the statement that follows.
      if (cur().kind == Tok::Name && !reserved().count(cur().text)) {
        if (s->kind == SK::For && cur().text != var.text) {
          error(cur().pos, "'Next " + describe(cur()) + "' does not match 'For " + var.spelling + "': write 'Next " +
                               var.spelling + "' (or 'Next' alone)");
          diag_.note(pos, "the 'For " + var.spelling + "' it closes");
        }
        advance();
      }
    } else {
      missing(pos, "For", "Next");
    }
    out.push_back(std::move(s));
  }

  void parseWhile(Block& out, int depth) {
    const Pos pos = cur().pos;
    advance();
    auto s = make(SK::While, pos);
    s->exprs.push_back(parseExpr());
    expectLineEnd();
    parseBlock(s->body, depth + 1);
    if (!acceptKw("wend")) missing(pos, "While", "Wend");
    out.push_back(std::move(s));
  }

  void parseRepeat(Block& out, int depth) {
    const Pos pos = cur().pos;
    advance();
    auto s = make(SK::Repeat, pos);
    expectLineEnd();
    parseBlock(s->body, depth + 1);
    // Until stores one condition in exprs; Forever stores none and sets forever.
    if (acceptKw("until")) {
      s->exprs.push_back(parseExpr());
    } else if (acceptKw("forever")) {
      s->forever = true;
    } else {
      missing(pos, "Repeat", "Until");
    }
    out.push_back(std::move(s));
  }

  void parseFunction(Block& out) {
    const Pos pos = cur().pos;
    advance();
    auto s = make(SK::Function, pos);
    // A reserved function name is reported only once and then accepted, so that its body and its
    // End Function raise nothing more.
    if (cur().kind == Tok::Name && reserved().count(cur().text)) {
      // Said once; the function is read all the same, so that its body and
      // its End Function raise nothing more.
      if (diag_.firstMisuse(cur().text)) {
        error(cur().pos, "'" + cur().spelling + "' is a reserved word and cannot name a function");
      }
      s->name = nameOf(cur());
      advance();
    } else {
      s->name = expectName("a function name");
    }
    // "Function Name" with nothing after it takes no parameters.
    if (cur().kind != Tok::Newline && cur().kind != Tok::End) {
      expectOp("(");
      if (!isOp(")")) {
        // Parameters never take a [size], but each may have a default after '='.
        do s->decls.push_back(parseDecl(false, true));
        while (acceptOp(","));
      }
      expectOp(")");
    }
    expectLineEnd();
    // The body is parsed at depth 1, so a Function or Type header inside it ends the body, and the
    // missing End Function is then reported.
    parseBlock(s->body, 1);
    if (isKw("end") && kw(peek(), "function")) {
      // endPos is the position of End Function, or of the token where it was due.
      s->endPos = cur().pos;
      advance();
      advance();
    } else {
      s->endPos = cur().pos;
      missing(pos, "Function", "End Function");
    }
    out.push_back(std::move(s));
  }

  void parseType(Block& out) {
    const Pos pos = cur().pos;
    advance();
    auto s = make(SK::Type, pos);
    s->name = expectTypeName();
    expectLineEnd();
    for (;;) {
      while (cur().kind == Tok::Newline || cur().kind == Tok::Colon) advance();
      if (isKw("end") && kw(peek(), "type")) {
        s->endPos = cur().pos;
        advance();
        advance();
        break;
      }
      // atTerminator(1) lets a Function or Type header, or any block closer, end an unclosed Type;
      // the missing End Type is reported there.
      if (cur().kind == Tok::End || atTerminator(1)) {
        s->endPos = cur().pos;
        missing(pos, "Type", "End Type");
        break;
      }
      // Errors are caught here one line at a time, so a bad Field line drops only that line and
      // the Type keeps its other fields.
      try {
        if (!acceptKw("field")) fail(cur().pos, "expected 'Field' or 'End Type' but found " + quoted(cur()));
        do s->decls.push_back(parseDecl(true, false));
        while (acceptOp(","));
        expectLineEnd();
      } catch (const ParseError& e) {
        if (!e.message.empty()) error(e.pos, e.message);
        skipLine();
      }
    }
    out.push_back(std::move(s));
  }

  // ---- expressions -----------------------------------------------------------
  ExprP node(EK kind, const Pos& pos) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->pos = pos;
    return e;
  }
  // Each new binary node has its depth checked. In a chain of n left-associative operators the
  // depth is n + 1, so the 1000th '+' in 1 + 1 + ... fails with "expression too long".
  ExprP binary(const Pos& pos, std::string op, ExprP l, ExprP r) {
    auto e = node(EK::Binary, pos);
    e->op = std::move(op);
    e->args.push_back(std::move(l));
    e->args.push_back(std::move(r));
    checkDepth(*e, pos);
    return e;
  }

  // Operator chains (1 + 1 + ...) and field chains (o\a\b...) are loops
  // here, but every later stage walks the tree recursively, and so does the
  // C compiler on the generated code: the tree's depth is bounded like
  // nesting. Depths are worked out once per node, as the chain grows.
  static int depthOf(Expr& e) {
    // A depth of 0 means not yet worked out. The children of a new node already carry their
    // depths, so each call does work for one level only.
    if (e.depth == 0) {
      int below = 0;
      for (auto& a : e.args) below = std::max(below, depthOf(*a));
      e.depth = below + 1;
    }
    return e.depth;
  }
  void checkDepth(Expr& e, const Pos& pos) {
    if (depthOf(e) > kMaxTreeDepth) fail(pos, "expression too long");
  }

  struct DepthGuard {
    Parser& p;
    explicit DepthGuard(Parser& parser, const Pos& pos) : p(parser) {
      // The counter is lowered before fail throws, because a destructor does not run when the
      // constructor throws.
      if (++p.exprDepth_ > kMaxDepth) {
        --p.exprDepth_;
        p.fail(pos, "expression nested too deeply");
      }
    }
    ~DepthGuard() { --p.exprDepth_; }
  };

 public:
  ExprP parseExpr() {
    DepthGuard guard(*this, cur().pos);
    ExprP l = parseAnd();
    // Or and Xor share the lowest level and group from the left: a Or b Xor c is (a Or b) Xor c.
    while (isKw("or") || isKw("xor")) {
      const Token op = cur();
      advance();
      l = binary(op.pos, op.text, std::move(l), parseAnd());
    }
    return l;
  }

 private:
  ExprP parseAnd() {
    ExprP l = parseNot();
    while (isKw("and")) {
      const Pos pos = cur().pos;
      advance();
      l = binary(pos, "and", std::move(l), parseNot());
    }
    return l;
  }
  ExprP parseNot() {
    // Not binds looser than comparisons, so Not a = b is Not (a = b). The recursion reads Not Not
    // x, and each level counts against kMaxDepth.
    if (isKw("not")) {
      DepthGuard guard(*this, cur().pos);
      auto e = node(EK::Unary, cur().pos);
      e->op = "not";
      advance();
      e->args.push_back(parseNot());
      return e;
    }
    return parseCompare();
  }
  ExprP parseCompare() {
    ExprP l = parseAdd();
    while (cur().kind == Tok::Op && (cur().text == "=" || cur().text == "<>" || cur().text == "<" ||
                                     cur().text == ">" || cur().text == "<=" || cur().text == ">=")) {
      const Token op = cur();
      advance();
      l = binary(op.pos, op.text, std::move(l), parseAdd());
    }
    return l;
  }
  ExprP parseAdd() {
    ExprP l = parseMul();
    while (isOp("+") || isOp("-")) {
      const Token op = cur();
      advance();
      l = binary(op.pos, op.text, std::move(l), parseMul());
    }
    return l;
  }
  ExprP parseMul() {
    ExprP l = parsePow();
    // Mod, Shl, Shr and Sar are words but share the level of * and /: a + b Mod c is a + (b Mod
    // c).
    while (isOp("*") || isOp("/") || isKw("mod") || isKw("shl") || isKw("shr") || isKw("sar")) {
      const Token op = cur();
      advance();
      l = binary(op.pos, op.text, std::move(l), parsePow());
    }
    return l;
  }
  ExprP parsePow() {
    ExprP base = parseUnary();
    // ^ is right-associative, through recursion: 2 ^ 3 ^ 2 is 2 ^ (3 ^ 2). Its base is a unary
    // operand, so -2 ^ 2 parses as (-2) ^ 2.
    if (isOp("^")) {
      const Pos pos = cur().pos;
      advance();
      DepthGuard guard(*this, pos);
      return binary(pos, "^", std::move(base), parsePow());
    }
    return base;
  }
  ExprP parseUnary() {
    // Signs and '~' nest by recursion (- - x), each level counting against kMaxDepth.
    if (isOp("-") || isOp("+") || isOp("~")) {
      DepthGuard guard(*this, cur().pos);
      auto e = node(EK::Unary, cur().pos);
      e->op = cur().text;
      advance();
      e->args.push_back(parseUnary());
      return e;
    }
    return parsePostfix();
  }

 public:
  // A primary with its field accesses: name, name(args), name[i], o\f, o\f[i].
  ExprP parsePostfix() {
    ExprP e = parsePrimary();
    // Each \field wraps the expression so far as args[0]. With [i], the node becomes a FieldElem
    // and the index goes in args[1]. o\a\b is therefore Field b of (Field a of o).
    while (isOp("\\")) {
      advance();
      const Token f = cur();
      Name field = expectName("a field name");
      auto fe = node(EK::Field, f.pos);
      fe->name = field;
      fe->args.push_back(std::move(e));
      if (acceptOp("[")) {
        fe->kind = EK::FieldElem;
        fe->args.push_back(parseExpr());
        expectOp("]");
      }
      checkDepth(*fe, f.pos);
      e = std::move(fe);
    }
    return e;
  }

 private:
  // '()' gives an empty list; otherwise the arguments are comma-separated expressions.
  std::vector<ExprP> parseArgs() {
    std::vector<ExprP> args;
    expectOp("(");
    if (!isOp(")")) {
      do args.push_back(parseExpr());
      while (acceptOp(","));
    }
    expectOp(")");
    return args;
  }
  ExprP oneArg(EK kind, const Token& t) {
    auto e = node(kind, t.pos);
    e->name = nameOf(t);
    advance();
    auto args = parseArgs();
    // Builtins that take exactly one argument in parentheses: Abs(x, y) or Abs() fails.
    if (args.size() != 1) fail(t.pos, "'" + t.spelling + "' takes one argument");
    e->args = std::move(args);
    return e;
  }

  ExprP parsePrimary() {
    const Token t = cur();
    DepthGuard guard(*this, t.pos);
    switch (t.kind) {
      case Tok::Int: {
        auto e = node(EK::Int, t.pos);
        e->ival = t.ival;
        advance();
        return e;
      }
      case Tok::Float: {
        auto e = node(EK::Float, t.pos);
        e->fval = t.fval;
        advance();
        return e;
      }
      case Tok::String: {
        auto e = node(EK::Str, t.pos);
        e->sval = t.text;
        advance();
        return e;
      }
      case Tok::Op:
        // Parentheses add no node; the inner expression only gets parenthesized set.
        if (t.text == "(") {
          advance();
          ExprP e = parseExpr();
          expectOp(")");
          e->parenthesized = true;
          return e;
        }
        break;
      case Tok::Name: {
        const std::string& w = t.text;
        // True and False become the Int constants 1 and 0.
        if (w == "true" || w == "false") {
          auto e = node(EK::Int, t.pos);
          e->ival = w == "true";
          advance();
          return e;
        }
        if (w == "pi") {
          auto e = node(EK::Float, t.pos);
          e->fval = 3.14159265358979f;
          advance();
          return e;
        }
        if (w == "null") {
          advance();
          return node(EK::Null, t.pos);
        }
        // Reached when Not stands in an operand of a tighter operator, such as a + Not b.
        if (w == "not") return parseNot();
        if (w == "new" || w == "first" || w == "last") {
          // When New, First or Last is not followed by a name, it is reported as a reserved word
          // used as a variable.
          if (peek().kind != Tok::Name) reservedName(t, "a variable");
          advance();
          auto e = node(w == "new" ? EK::New : w == "first" ? EK::First : EK::Last, t.pos);
          e->name = expectTypeName();
          return e;
        }
        if (w == "after" || w == "before") {
          advance();
          auto e = node(w == "after" ? EK::After : EK::Before, t.pos);
          // "After(o)\f" is a field of the object after o.
          e->args.push_back(parsePrimary());
          return e;
        }
        if (w == "object") {
          // Only the form with a '.' suffix, Object.Type(handle), is accepted.
          if (t.suffix != '.') fail(t.pos, "expected 'Object.Type(handle)'");
          return oneArg(EK::ObjectOf, t);
        }
        if (w == "handle" || w == "int" || w == "float" || w == "str" || w == "abs" || w == "sgn") {
          return oneArg(EK::Builtin, t);
        }
        if (reserved().count(w)) {
          // A reserved word that was already reported as a misused name fails without a new
          // message.
          if (diag_.misused(w)) fail(t.pos, "");
          fail(t.pos, "unexpected '" + t.spelling + "' in an expression");
        }
        advance();
        if (isOp("(")) {
          auto e = node(EK::Call, t.pos);
          e->name = nameOf(t);
          e->args = parseArgs();
          return e;
        }
        // One index only; the VecElem keeps the name with the index in args[0].
        if (isOp("[")) {
          advance();
          auto e = node(EK::VecElem, t.pos);
          e->name = nameOf(t);
          e->args.push_back(parseExpr());
          expectOp("]");
          return e;
        }
        auto e = node(EK::Var, t.pos);
        e->name = nameOf(t);
        return e;
      }
      default:
        break;
    }
    fail(t.pos, "expected a value but found " + quoted(t));
  }

  // These three references are shared with every nested parser built by parseInclude.
  Sources& sources_;
  Diagnostics& diag_;
  const IncludeLoader& loader_;
  int includeDepth_;
  // The tokens of this parser's own file only; an included file has its own Parser and token list.
  std::vector<Token> toks_;
  std::size_t pos_ = 0;
  // exprDepth_ is the current expression recursion, raised and lowered by DepthGuard.
  int exprDepth_ = 0;
};

}  // namespace

// Statements of the main file and of its includes all land in program.top, in source order. The
// Program is returned even when errors were reported; callers check Diagnostics.
Program parseProgram(Sources& sources, int mainFile, Diagnostics& diag, const IncludeLoader& loader) {
  Program program;
  Parser parser(sources, mainFile, diag, loader, 0);
  parser.parseFile(program.top, 0);
  return program;
}

}  // namespace tb

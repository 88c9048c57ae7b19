/*
 * Runs a Language Server Protocol endpoint over a byte stream: serve reads Content-Length framed
 * JSON, handle turns each message into a JSON-RPC reply or error, and dispatch routes it to a
 * request handler or a document notification. Open documents live in docs_. Each edit re-parses
 * and check-only generates the document and every analysed program that includes it, storing an
 * Analysis whose SymbolIndex answers hover, completion, navigation, rename and semantic tokens.
 * Positions cross between the client's 0-based lines and UTF-16 or UTF-8 columns and the
 * compiler's 1-based lines and byte columns through column, byteColumn and placeOf. published_
 * remembers which included files were sent diagnostics so they can be cleared later.
 */
#include "lsp/server.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>

#include "generate.h"
#include "parser.h"
#include "signatures.h"

namespace tb::lsp {

namespace {

// Documentation for one runtime command; commandDoc finds it by an exact match of name against the
// lower-cased word it is given.
struct CommandDoc {
  const char* name;
  const char* page;
  const char* title;
  const char* signature;
  const char* summary;
};

const CommandDoc kCommandDocs[] = {
#include "command_docs.inc"
};

const CommandDoc* commandDoc(const std::string& lower) {
  // Built once on first use; emplace keeps the first entry when two share a name.
  static const std::map<std::string, const CommandDoc*> byName = [] {
    std::map<std::string, const CommandDoc*> m;
    for (const auto& d : kCommandDocs) m.emplace(d.name, &d);
    return m;
  }();
  auto it = byName.find(lower);
  return it == byName.end() ? nullptr : it->second;
}

// The language's words as a completion list offers them.
const char* const kKeywords[] = {
    "If", "Then", "Else", "ElseIf", "EndIf", "End", "Select", "Case", "Default", "For", "To", "Step", "Next",
    "Each", "While", "Wend", "Repeat", "Until", "Forever", "Exit", "Goto", "Gosub", "Return", "Data", "Read",
    "Restore", "Local", "Global", "Const", "Dim", "Type", "Field", "Function", "New", "Delete", "Insert",
    "Before", "After", "First", "Last", "Object", "Handle", "Mod", "Shl", "Shr", "Sar", "And", "Or", "Xor",
    "Not", "True", "False", "Pi", "Null", "Include", "Int", "Float", "Str", "Abs", "Sgn"};

// Linear scan of kKeywords, lower-casing each keyword as it goes; the argument must already be
// lower case.
bool isReserved(const std::string& lower) {
  for (const char* k : kKeywords) {
    std::string w = k;
    for (auto& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (w == lower) return true;
  }
  return false;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Reads a whole file as bytes; false when it cannot be opened or reading fails, leaving text
// untouched. It is the default readFile_ that the include loader calls.
bool readDiskFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return false;
  text = s.str();
  return true;
}

// The directory with its trailing '/', or empty when the path has none, so dirOf(p) + name is a
// path beside p.
std::string dirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The same file under any spelling of its path: the real path when there is
// one, else the path with "." and ".." worked out.
std::string canonicalPath(const std::string& path) {
  // realpath resolves links and needs the file to exist; its result is malloc'd, so it is freed
  // here.
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    std::string out = real;
    std::free(real);
    return out;
  }
  // Fallback for paths that do not exist: empty and '.' parts are dropped and '..' removes the
  // previous part, never going above the root, e.g. 'a/./b/../c' gives 'a/c'.
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(path);
  while (std::getline(in, part, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out = path.empty() || path[0] != '/' ? "" : "/";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

// Codes used in this file are the standard JSON-RPC ones (-32700 parse error, -32600 invalid
// request, -32601 unknown method, -32603 internal error) plus the LSP's -32803 for a failed
// request.
Json makeError(const Json& id, int code, const std::string& message) {
  Json e = Json::object();
  e.set("code", code).set("message", message);
  Json r = Json::object();
  r.set("jsonrpc", "2.0").set("id", id).set("error", e);
  return r;
}

Json makeResult(const Json& id, Json result) {
  Json r = Json::object();
  r.set("jsonrpc", "2.0").set("id", id).set("result", std::move(result));
  return r;
}

// A notification carries a method and no id, so the client sends no reply.
Json makeNotification(const std::string& method, Json params) {
  Json r = Json::object();
  r.set("jsonrpc", "2.0").set("method", method).set("params", std::move(params));
  return r;
}

// A request that cannot be answered as asked: the client hears why.
struct Refusal {
  std::string message;
};

// The type name of "object of type Point", lower-cased; "" otherwise.
std::string objectType(const std::string& type) {
  // Example: 'object of type Point' gives 'point', the form used in index keys such as d:point:x.
  static const std::string kPrefix = "object of type ";
  return type.rfind(kPrefix, 0) == 0 ? lower(type.substr(kPrefix.size())) : std::string();
}

std::string written(const Symbol& s) { return s.spelling + s.suffix; }

}  // namespace

// The result of checking one open document as a main program: its source files, the URI of each
// file by index (uris[0] is the document itself), the names found, and the messages.
struct Server::Analysis {
  std::string uri;
  Sources sources;
  std::vector<std::string> uris;  // by file index
  SymbolIndex index;
  std::vector<Diagnostics::Item> items;
};

// shipped_ is joined to include names with no separator added, so its trailing '/' is what
// separates the two.
Server::Server(std::string shippedIncludes) : shipped_(std::move(shippedIncludes)), readFile_(readDiskFile) {}
Server::~Server() = default;

std::string uriToPath(const std::string& uri) {
  static const std::string kScheme = "file://";
  if (uri.rfind(kScheme, 0) != 0) return {};
  std::string rest = uri.substr(kScheme.size());
  // file://host/path: only the local host is ours.
  const auto slash = rest.find('/');
  if (slash == std::string::npos) return {};
  rest = rest.substr(slash);
  std::string out;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      out += static_cast<char>(std::strtol(rest.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += rest[i];
    }
  }
  if (out.find('\0') != std::string::npos) return {};
  return out;
}

// Letters, digits and / - _ . ~ stay as they are; every other byte becomes %XX in upper-case hex,
// so a space becomes %20.
std::string pathToUri(const std::string& path) {
  std::string out = "file://";
  static const char* kHex = "0123456789ABCDEF";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// ---- columns ---------------------------------------------------------------
// The compiler counts bytes; a client counts UTF-16 units unless it agreed
// to bytes at initialize.

int Server::column(const std::string& line, int byteCol) const {
  // Byte column in (1-based), client column out (0-based), clamped to the line length. In UTF-16
  // each lead byte gives its character's length and a 4-byte character counts two units. Example:
  // in 'é=1', byte column 4 (the '1') gives 2, since 'é' is two bytes but one unit.
  const std::size_t end = static_cast<std::size_t>(std::clamp(byteCol - 1, 0, static_cast<int>(line.size())));
  if (utf8_) return static_cast<int>(end);
  int units = 0;
  for (std::size_t i = 0; i < end;) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    const int n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    units += n == 4 ? 2 : 1;
    i += static_cast<std::size_t>(n);
  }
  return units;
}

int Server::byteColumn(const std::string& line, int clientCol) const {
  // The inverse: a 0-based client column to a 1-based byte column, stopping at the line end.
  // Example: in 'é=1', client column 2 walks 'é' (two bytes) and '=' and gives byte column 4.
  if (clientCol < 0) clientCol = 0;
  if (utf8_) return std::min(clientCol, static_cast<int>(line.size())) + 1;
  int units = 0;
  std::size_t i = 0;
  while (i < line.size() && units < clientCol) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    const int n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    units += n == 4 ? 2 : 1;
    i = std::min(line.size(), i + static_cast<std::size_t>(n));
  }
  return static_cast<int>(i) + 1;
}

namespace {

// The byte offset of an LSP position in a text (clamped to the text).
std::size_t offsetOf(const std::string& text, int line, int byteCol) {
  std::size_t at = 0;
  for (int l = 0; l < line; ++l) {
    const auto nl = text.find('\n', at);
    if (nl == std::string::npos) return text.size();
    at = nl + 1;
  }
  auto end = text.find('\n', at);
  if (end == std::string::npos) end = text.size();
  return std::min(end, at + static_cast<std::size_t>(std::max(0, byteCol - 1)));
}

// One 0-based line without its '\n' or a trailing '\r'.
std::string lineAt(const std::string& text, int line) {
  std::size_t at = offsetOf(text, line, 1);
  auto end = text.find('\n', at);
  if (end == std::string::npos) end = text.size();
  std::string out = text.substr(at, end - at);
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return out;
}

}  // namespace

Pos Server::placeOf(const Analysis& a, const Json& position) const {
  // LSP lines count from 0 and Pos lines from 1; file 0 is the document's own file, the first one
  // analyse adds.
  const int line = std::max(0, position["line"].integer());
  const std::string text = a.sources.lineText(Pos{0, line + 1, 1});
  return Pos{0, line + 1, byteColumn(text, position["character"].integer())};
}

// A range of length bytes from pos, converted to client columns; both ends stay on pos's line.
Json Server::range(const Analysis& a, const Pos& pos, int length) const {
  const std::string text = a.sources.lineText(pos);
  Json start = Json::object();
  start.set("line", std::max(0, pos.line - 1)).set("character", column(text, pos.col));
  Json end = Json::object();
  end.set("line", std::max(0, pos.line - 1)).set("character", column(text, pos.col + length));
  Json r = Json::object();
  r.set("start", start).set("end", end);
  return r;
}

std::string Server::uriOfFile(const Analysis& a, int file) const {
  // An index outside uris falls back to the main document.
  if (file < 0 || static_cast<std::size_t>(file) >= a.uris.size()) return a.uri;
  return a.uris[static_cast<std::size_t>(file)];
}

Json Server::location(const Analysis& a, const Pos& pos, int length) const {
  Json l = Json::object();
  l.set("uri", uriOfFile(a, pos.file)).set("range", range(a, pos, length));
  return l;
}

// ---- documents and analyses ---------------------------------------------------------------

void Server::analyse(const std::string& uri) {
  // Builds a fresh Analysis for one open document and replaces the old one; a URI that is not open
  // is ignored.
  auto doc = docs_.find(uri);
  if (doc == docs_.end()) return;
  auto a = std::make_unique<Analysis>();
  a->uri = uri;
  const Document& d = doc->second;
  // A document whose URI is not a local file is named by its URI.
  const std::string mainPath = d.path.empty() ? uri : d.path;
  const int mainFile = a->sources.add(mainPath, mainPath, d.text);
  a->uris.push_back(uri);
  // Canonical paths already in the program; the main file is in it from the start, so an include
  // of it is refused.
  std::set<std::string> included = {canonicalPath(mainPath)};
  // Open documents by canonical path: an include of an open file reads the editor's unsaved text
  // rather than the disk.
  std::map<std::string, const Document*> openByPath;
  for (const auto& [u, od] : docs_) {
    if (!od.path.empty()) openByPath[canonicalPath(od.path)] = &od;
  }
  Analysis& an = *a;
  // Called by the parser for each Include. An absolute name is tried as is; a relative one beside
  // the including file, then in the shipped directory. Returns the new file index, -2 for a file
  // already in the program, or -1 with error set when no candidate can be read.
  IncludeLoader loader = [&](int from, const std::string& name, std::string& error) -> int {
    std::vector<std::string> candidates;
    if (!name.empty() && name[0] == '/') {
      candidates.push_back(name);
    } else {
      candidates.push_back(dirOf(an.sources.file(from).path) + name);
      candidates.push_back(shipped_ + name);
    }
    for (const auto& path : candidates) {
      const std::string canon = canonicalPath(path);
      std::string content;
      auto open = openByPath.find(canon);
      if (open != openByPath.end()) content = open->second->text;
      else if (!readFile_(path, content)) continue;
      if (!included.insert(canon).second) return -2;
      // A file found beside the includer is named by its path; one from the shipped directory by
      // the name as the Include wrote it.
      const bool own = &path == &candidates.front();
      const int index = an.sources.add(path, own ? path : name, std::move(content));
      // Kept parallel to the file indexes Sources hands out, so uriOfFile can map any Pos back to
      // a URI.
      an.uris.push_back(open != openByPath.end() ? open->second->uri : pathToUri(canon));
      return index;
    }
    error = "cannot find the file \"" + name + "\" to include";
    return -1;
  };
  Diagnostics diag(a->sources);
  Program program = parseProgram(a->sources, mainFile, diag, loader);
  GenOptions options;
  options.index = &a->index;
  // With an index and checkOnly the symbols are recorded and no C text is produced.
  options.checkOnly = true;
  GenResult result;
  if (diag.errors() == 0) {
    generate(program, a->sources, diag, options, result);
  } else {
    // The command line stops after syntax errors, so their messages are all
    // it says; the names are still worth knowing for completion and hover.
    Diagnostics unheard(a->sources);
    unheard.setQuiet(true);
    generate(program, a->sources, unheard, options, result);
  }
  a->items = diag.items();
  analyses_[uri] = std::move(a);
}

// Sends one publishDiagnostics per URI: the document itself and each included file that is not
// open, since an open one is published by its own analysis. Included files that no longer get a
// list are sent an empty one so stale marks disappear.
void Server::publish(const std::string& uri, std::vector<Json>& out) {
  auto it = analyses_.find(uri);
  if (it == analyses_.end()) return;
  const Analysis& a = *it->second;
  std::map<std::string, Json> byUri;
  byUri[uri] = Json::array();
  for (std::size_t f = 1; f < a.uris.size(); ++f) {
    if (!docs_.count(a.uris[f])) byUri[a.uris[f]] = Json::array();
  }
  for (const auto& item : a.items) {
    const std::string u = uriOfFile(a, item.pos.file);
    auto target = byUri.find(u);
    if (target == byUri.end()) continue;  // an open file speaks for itself
    const std::string line = a.sources.lineText(item.pos);
    int length = 0;
    // The range covers the word at the message's column, at least one character; e.g. column 3 of
    // 'a thing = 1' spans 'thing', five characters.
    for (std::size_t i = static_cast<std::size_t>(std::max(0, item.pos.col - 1)); i < line.size() && isWordChar(line[i]); ++i) ++length;
    Json d = Json::object();
    d.set("range", range(a, item.pos, std::max(1, length)));
    // LSP severities: 1 is error, 2 is warning.
    d.set("severity", item.error ? 1 : 2);
    d.set("source", "tarn-basic");
    d.set("message", item.message);
    if (!item.notes.empty()) {
      Json related = Json::array();
      for (const auto& n : item.notes) {
        Json r = Json::object();
        r.set("location", location(a, n.pos, 1)).set("message", n.message);
        related.push(r);
      }
      d.set("relatedInformation", related);
    }
    target->second.push(d);
  }
  // The included URIs this document last sent a non-empty list; each not reached now and not open
  // is cleared.
  std::set<std::string>& before = published_[uri];
  for (const auto& old : before) {
    if (!byUri.count(old) && !docs_.count(old)) byUri[old] = Json::array();
  }
  before.clear();
  for (auto& [u, list] : byUri) {
    // An included file's diagnostics are remembered until they are cleared.
    if (u != uri && list.size()) before.insert(u);
    Json p = Json::object();
    p.set("uri", u).set("diagnostics", list);
    // The version lets the client drop diagnostics computed for an older text.
    if (u == uri && docs_.count(uri)) p.set("version", docs_[uri].version);
    out.push_back(makeNotification("textDocument/publishDiagnostics", p));
  }
}

void Server::reanalyseAffected(const std::string& uri, std::vector<Json>& out) {
  // A change to one document can alter every program that includes it, so each of those is
  // analysed and published again after the document itself.
  std::vector<std::string> affected = {uri};
  for (const auto& [main, a] : analyses_) {
    if (main == uri) continue;
    if (std::find(a->uris.begin(), a->uris.end(), uri) != a->uris.end()) affected.push_back(main);
  }
  for (const auto& u : affected) {
    analyse(u);
    publish(u, out);
  }
}

// Records the editor's text and version, then analyses it and every program that includes it.
void Server::opened(const Json& params, std::vector<Json>& out) {
  const Json& td = params["textDocument"];
  const std::string uri = td["uri"].str();
  if (uri.empty()) return;
  Document d;
  d.uri = uri;
  d.path = uriToPath(uri);
  d.text = td["text"].str();
  d.version = td["version"].integer();
  docs_[uri] = std::move(d);
  reanalyseAffected(uri, out);
}

void Server::changed(const Json& params, std::vector<Json>& out) {
  const std::string uri = params["textDocument"]["uri"].str();
  auto it = docs_.find(uri);
  if (it == docs_.end()) return;
  Document& d = it->second;
  d.version = params["textDocument"]["version"].integer();
  // Changes apply in order, each to the text the previous one left: without a range the whole text
  // is replaced; otherwise both ends become byte offsets through their own lines' encoding, are
  // put in order, and the span between is replaced.
  for (const auto& change : params["contentChanges"].items()) {
    if (!change.has("range")) {
      d.text = change["text"].str();
      continue;
    }
    const Json& r = change["range"];
    const int sl = std::max(0, r["start"]["line"].integer()), el = std::max(0, r["end"]["line"].integer());
    std::size_t from = offsetOf(d.text, sl, byteColumn(lineAt(d.text, sl), r["start"]["character"].integer()));
    std::size_t to = offsetOf(d.text, el, byteColumn(lineAt(d.text, el), r["end"]["character"].integer()));
    if (to < from) std::swap(from, to);
    d.text.replace(from, to - from, change["text"].str());
  }
  reanalyseAffected(uri, out);
}

void Server::closed(const Json& params, std::vector<Json>& out) {
  const std::string uri = params["textDocument"]["uri"].str();
  // Drops the document and its analysis, then sends empty lists for it and for every included file
  // it had published to.
  if (!docs_.erase(uri)) return;
  analyses_.erase(uri);
  // Its diagnostics go with it.
  std::set<std::string> cleared = published_[uri];
  cleared.insert(uri);
  published_.erase(uri);
  for (const auto& u : cleared) {
    Json p = Json::object();
    p.set("uri", u).set("diagnostics", Json::array());
    out.push_back(makeNotification("textDocument/publishDiagnostics", p));
  }
  // Programs that include it read it from disk again.
  for (const auto& [main, a] : analyses_) {
    if (std::find(a->uris.begin(), a->uris.end(), uri) != a->uris.end()) {
      analyse(main);
      publish(main, out);
      break;
    }
  }
}

const Server::Analysis* Server::analysisOf(const Json& params) const {
  // The analysis of the document named in params, or null when it is not open.
  auto it = analyses_.find(params["textDocument"]["uri"].str());
  return it == analyses_.end() ? nullptr : it->second.get();
}

// ---- requests ---------------------------------------------------------------

Json Server::initialize(const Json& params) {
  // utf-8 is used only when the client offers it; otherwise the LSP default, utf-16, applies and
  // column converts.
  for (const auto& e : params["capabilities"]["general"]["positionEncodings"].items()) {
    if (e.str() == "utf-8") utf8_ = true;
  }
  Json caps = Json::object();
  caps.set("positionEncoding", utf8_ ? "utf-8" : "utf-16");
  Json sync = Json::object();
  // change 2 asks for incremental edits, which changed applies by range.
  sync.set("openClose", true).set("change", 2);
  caps.set("textDocumentSync", sync);
  caps.set("hoverProvider", true);
  Json completion = Json::object();
  completion.set("triggerCharacters", Json::array().push("\\").push("."));
  caps.set("completionProvider", completion);
  Json sig = Json::object();
  sig.set("triggerCharacters", Json::array().push("(").push(",").push(" "));
  caps.set("signatureHelpProvider", sig);
  caps.set("definitionProvider", true);
  caps.set("referencesProvider", true);
  caps.set("documentSymbolProvider", true);
  caps.set("workspaceSymbolProvider", true);
  Json rename = Json::object();
  rename.set("prepareProvider", true);
  caps.set("renameProvider", rename);
  caps.set("documentHighlightProvider", true);
  Json legend = Json::object();
  // Order matters: semanticTokens sends indexes into these lists, and the modifiers as bits 1, 2
  // and 4 in this order.
  legend.set("tokenTypes", Json::array().push("variable").push("parameter").push("function").push("type")
                               .push("property").push("label"));
  legend.set("tokenModifiers", Json::array().push("readonly").push("defaultLibrary").push("declaration"));
  Json tokens = Json::object();
  tokens.set("legend", legend).set("full", true);
  caps.set("semanticTokensProvider", tokens);
  Json info = Json::object();
  info.set("name", "tarn-basic");
  Json r = Json::object();
  r.set("capabilities", caps).set("serverInfo", info);
  return r;
}

namespace {

// A declaration in source form for hover and completion detail, e.g. 'Local n%' followed by the
// symbol's detail; a type lists its defined fields in source order between Type and End Type.
std::string declaration(const SymbolIndex& index, int id) {
  const Symbol& s = index.symbol(id);
  switch (s.kind) {
    case SymbolKind::Local: return "Local " + written(s) + s.detail;
    case SymbolKind::Parameter: return written(s);
    case SymbolKind::Global: return "Global " + written(s) + s.detail;
    case SymbolKind::Array: return "Dim " + written(s) + s.detail;
    case SymbolKind::Function: return "Function " + written(s) + "(" + s.detail + ")";
    case SymbolKind::Type: {
      std::string out = "Type " + s.spelling + "\n";
      std::vector<const Symbol*> fields;
      for (const auto& f : index.symbols()) {
        if (f.kind == SymbolKind::Field && f.owner == s.name && f.defined) fields.push_back(&f);
      }
      std::sort(fields.begin(), fields.end(), [](const Symbol* a, const Symbol* b) {
        return a->pos.line != b->pos.line ? a->pos.line < b->pos.line : a->pos.col < b->pos.col;
      });
      for (const Symbol* f : fields) out += "  Field " + written(*f) + "\n";
      return out + "End Type";
    }
    case SymbolKind::Field: return "Field " + written(s);
    case SymbolKind::Label: return "." + s.spelling;
    case SymbolKind::Constant: return "Const " + written(s) + " = " + s.detail;
    case SymbolKind::Command: return s.spelling;
  }
  return s.spelling;
}

std::string ownerSpelling(const SymbolIndex& index, const Symbol& s, const char* prefix) {
  // prefix + owner is the owner's index key, e.g. 'f:move' for a function; when it is not found
  // the lower-cased owner stands in.
  const int id = index.find(prefix + s.owner);
  return id >= 0 ? index.symbol(id).spelling : s.owner;
}

// A command's signature as the documentation writes it, or made from the
// registry: "Name%(a, b$[, c# = 0])".
std::string commandSignature(const std::string& lowerName) {
  // A documented signature wins; otherwise one is assembled from the registry. Example: Foo with
  // result '%' and parameters a% and b$ defaulting to x gives 'Foo%(a, [b$ = "x"])': '%' is never
  // written after a parameter and string defaults are quoted.
  if (const CommandDoc* d = commandDoc(lowerName)) return d->signature;
  auto it = commands().find(lowerName);
  if (it == commands().end()) return lowerName;
  const Signature& sig = it->second;
  std::string out = sig.name;
  if (sig.result) out += sig.result;
  out += "(";
  for (std::size_t i = 0; i < sig.params.size(); ++i) {
    const SigParam& p = sig.params[i];
    if (i) out += ", ";
    if (p.hasDefault) out += "[";
    out += p.name;
    if (p.type != '%') out += p.type;
    if (p.hasDefault) out += " = " + (p.type == '$' ? "\"" + p.defaultText + "\"" : p.defaultText) + "]";
  }
  return out + ")";
}

}  // namespace

// Markdown for the symbol under the cursor, over the range of that occurrence: a command shows its
// signature and documentation page, anything else its declaration and a line on its type and
// owner. A function with no result type, or 'nothing', is shown as returning Int.
Json Server::hover(const Json& params) {
  const Analysis* a = analysisOf(params);
  if (!a) return Json();
  const Pos at = placeOf(*a, params["position"]);
  const Occurrence* o = a->index.at(at);
  if (!o) return Json();
  const Symbol& s = a->index.symbol(o->symbol);
  std::string text;
  if (s.kind == SymbolKind::Command) {
    text = "```tarn\n" + commandSignature(s.name) + "\n```\n";
    if (const CommandDoc* d = commandDoc(s.name)) {
      text += std::string(d->summary) + "\n\n*" + d->title + "* (docs/commands/" + d->page + ")";
    }
  } else {
    text = "```tarn\n" + declaration(a->index, o->symbol) + "\n```\n";
    switch (s.kind) {
      case SymbolKind::Function:
        text += "returns " + (s.type.empty() || s.type == "nothing" ? std::string("Int") : s.type);
        break;
      case SymbolKind::Type: text += "a user type"; break;
      case SymbolKind::Label: break;
      case SymbolKind::Parameter:
        text += s.type + ", a parameter of " + ownerSpelling(a->index, s, "f:");
        break;
      case SymbolKind::Field: text += s.type + ", a field of " + ownerSpelling(a->index, s, "t:"); break;
      case SymbolKind::Array: text += "an array of " + s.type; break;
      default: text += s.type; break;
    }
  }
  Json contents = Json::object();
  contents.set("kind", "markdown").set("value", text);
  Json r = Json::object();
  r.set("contents", contents).set("range", range(*a, o->pos, o->length));
  return r;
}

namespace {

// The function whose body holds a line of the main file ("" for the main
// program), lower-cased.
std::string ownerAt(const SymbolIndex& index, const Pos& at) {
  // The first defined function in the same file whose lines include at.line; an end line of 0
  // counts as open-ended.
  for (const auto& s : index.symbols()) {
    if (s.kind == SymbolKind::Function && s.defined && s.pos.file == at.file && s.pos.line <= at.line &&
        (s.end.line >= at.line || s.end.line == 0)) {
      return s.name;
    }
  }
  return {};
}

// Whether a symbol can be named at a place owned by `owner`.
bool inScope(const Symbol& s, const std::string& owner) {
  // Locals, parameters and labels belong to one function (owner '' for the main program); fields
  // are offered only after '\', never in the plain list.
  switch (s.kind) {
    case SymbolKind::Local:
    case SymbolKind::Parameter:
    case SymbolKind::Label: return s.owner == owner;
    case SymbolKind::Field: return false;
    default: return true;
  }
}

// LSP CompletionItemKind values: 3 function, 5 field, 7 class, 21 constant, 18 reference, 6
// variable.
int completionKind(SymbolKind k) {
  switch (k) {
    case SymbolKind::Function: return 3;
    case SymbolKind::Command: return 3;
    case SymbolKind::Field: return 5;
    case SymbolKind::Type: return 7;
    case SymbolKind::Constant: return 21;
    case SymbolKind::Label: return 18;
    default: return 6;
  }
}

// The commands' parameters as snippet placeholders, required ones only.
std::string snippetArgs(const Signature& sig) {
  // Placeholders are numbered from 1 and stop at the first parameter with a default; '$', '}' and
  // '\' are escaped as snippet syntax needs. Example: x, y and a defaulted z give '${1:x},
  // ${2:y}'.
  std::string out;
  int n = 0;
  for (const auto& p : sig.params) {
    if (p.hasDefault) break;
    if (n) out += ", ";
    std::string name = p.name;
    std::string safe;
    for (char c : name) {
      if (c == '$' || c == '}' || c == '\\') safe += '\\';
      safe += c;
    }
    out += "${" + std::to_string(++n) + ":" + safe + "}";
  }
  return out;
}

// Text of the line before the cursor without its string literals' insides;
// false when the cursor is inside a string or a comment.
bool codeBefore(const std::string& line, std::size_t cursor, std::string& out) {
  // Example: 'Print "a;b" + x' gives 'Print "" + x', so a ';' or ',' inside a string does not
  // count, while a ';' outside one starts a comment.
  out.clear();
  bool quoted = false;
  for (std::size_t i = 0; i < cursor && i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
        out += '"';
      }
      continue;
    }
    if (c == ';') return false;
    if (c == '"') quoted = true;
    out += c;
  }
  return !quoted;
}

std::string trimRight(const std::string& s) {
  std::size_t e = s.size();
  while (e > 0 && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(0, e);
}

// The trailing run of word characters, lower-cased; empty when the text ends in another character.
std::string lastWord(const std::string& s) {
  std::string t = trimRight(s);
  std::size_t b = t.size();
  while (b > 0 && isWordChar(t[b - 1])) --b;
  return lower(t.substr(b));
}

// Whether a call starting after `before` is a statement (arguments without
// parentheses) rather than part of an expression.
bool statementStart(const std::string& before) {
  // True at the line start, after ':', or after the word Then or Else; e.g. 'If a Then ' is a
  // statement start and 'x = ' is not.
  const std::string t = trimRight(before);
  if (t.empty() || t.back() == ':') return true;
  const std::string w = lastWord(t);
  return (w == "then" || w == "else") && t.size() > w.size() && !isWordChar(t[t.size() - w.size() - 1]);
}

}  // namespace

// Offers what can be typed at the cursor, narrowed to labels starting with the partial word (case
// ignored), with repeats of one label and kind dropped. The text before the word picks the list:
// after '\' fields, after 'name.' or New, Each, First, Last the types, after Goto, Gosub, Restore
// the labels of the current function, otherwise names in scope, commands and keywords.
Json Server::completion(const Json& params) {
  Json items = Json::array();
  Json result = Json::object();
  result.set("isIncomplete", false);
  const Analysis* a = analysisOf(params);
  if (!a) return result.set("items", items);
  const Pos at = placeOf(*a, params["position"]);
  const std::string line = a->sources.lineText(at);
  std::string before;
  // Nothing is offered inside a string or a comment.
  if (!codeBefore(line, static_cast<std::size_t>(at.col - 1), before)) return result.set("items", items);
  std::size_t start = before.size();
  while (start > 0 && isWordChar(before[start - 1])) --start;
  const std::string prefix = lower(before.substr(start));
  const std::string head = before.substr(0, start);
  const std::string owner = ownerAt(a->index, at);
  const SymbolIndex& index = a->index;
  std::set<std::string> seen;
  auto add = [&](const std::string& label, int kind, const std::string& detail, const std::string& insert, bool snippet,
                 const std::string& doc) {
    if (lower(label).rfind(prefix, 0) != 0 || !seen.insert(lower(label) + "/" + std::to_string(kind)).second) return;
    Json item = Json::object();
    item.set("label", label).set("kind", kind);
    if (!detail.empty()) item.set("detail", detail);
    if (!insert.empty()) item.set("insertText", insert);
    if (snippet) item.set("insertTextFormat", 2);
    if (!doc.empty()) {
      Json d = Json::object();
      d.set("kind", "markdown").set("value", doc);
      item.set("documentation", d);
    }
    items.push(item);
  };
  // A symbol whose only place is the word being typed is that word itself.
  const Occurrence* typed = index.at(Pos{0, at.line, static_cast<int>(start) + 1});
  // A word being typed is already recorded as a name whose single occurrence starts at the word;
  // it is left out so the list does not offer the partial word back.
  const int typedAlone = typed && typed->pos.col == static_cast<int>(start) + 1 && index.of(typed->symbol).size() == 1
                             ? typed->symbol
                             : -1;
  auto onlyHere = [&](int id) { return id == typedAlone; };

  if (!head.empty() && head.back() == '\\') {
    // Fields: the type of the object on the left, followed through fields.
    std::vector<std::string> chain;
    // Walks left over 'a[i]\b\' collecting names: a bracketed index and a sigil are stepped over,
    // and for 'p.Point\' the variable's name is kept, not the type. Example: 'p\pos\' gives the
    // chain p, pos.
    std::size_t i = head.size() - 1;
    for (;;) {
      std::size_t e = i;
      // Skip a vector index and a suffix.
      if (e > 0 && head[e - 1] == ']') {
        int depth = 0;
        while (e > 0) {
          --e;
          if (head[e] == ']') ++depth;
          if (head[e] == '[' && --depth == 0) break;
        }
      }
      std::size_t nameEnd = e;
      if (nameEnd > 0 && (head[nameEnd - 1] == '%' || head[nameEnd - 1] == '#' || head[nameEnd - 1] == '$')) --nameEnd;
      std::size_t b = nameEnd;
      while (b > 0 && isWordChar(head[b - 1])) --b;
      // name.Type: the object's own type is written after the dot.
      if (b > 0 && head[b - 1] == '.' && b > 1 && isWordChar(head[b - 2])) {
        std::size_t nb = b - 1;
        while (nb > 0 && isWordChar(head[nb - 1])) --nb;
        chain.push_back(lower(head.substr(nb, b - 1 - nb)));
        b = nb;
      } else {
        chain.push_back(lower(head.substr(b, nameEnd - b)));
      }
      if (b > 0 && head[b - 1] == '\\') {
        i = b - 1;
        continue;
      }
      break;
    }
    std::reverse(chain.begin(), chain.end());
    std::string type;
    if (!chain.empty() && !chain[0].empty()) {
      // The first name is a local of the current function, a global or an array, in that order;
      // each later name is a field of the previous object type, looked up as d:type:field. A name
      // that is not an object ends the chain with no fields offered.
      int id = index.find("l:" + owner + ":" + chain[0]);
      if (id < 0) id = index.find("g:" + chain[0]);
      if (id < 0) id = index.find("a:" + chain[0]);
      if (id >= 0) type = objectType(index.symbol(id).type);
      for (std::size_t k = 1; k < chain.size() && !type.empty(); ++k) {
        const int f = index.find("d:" + type + ":" + chain[k]);
        type = f >= 0 ? objectType(index.symbol(f).type) : std::string();
      }
    }
    if (!type.empty()) {
      for (const auto& s : index.symbols()) {
        if (s.kind == SymbolKind::Field && s.owner == type && s.defined) {
          add(s.spelling, 5, written(s) + " : " + s.type, "", false, "");
        }
      }
    }
    return result.set("items", items);
  }
  // A word followed by '.' is an object annotation, so only types fit.
  if (!head.empty() && head.back() == '.' && head.size() > 1 && isWordChar(head[head.size() - 2])) {
    for (const auto& s : index.symbols()) {
      if (s.kind == SymbolKind::Type && s.defined) add(s.spelling, 7, "Type " + s.spelling, "", false, "");
    }
    return result.set("items", items);
  }
  const std::string word = lastWord(head);
  if (word == "goto" || word == "gosub" || word == "restore") {
    for (const auto& s : index.symbols()) {
      if (s.kind == SymbolKind::Label && s.defined && s.owner == owner) add(s.spelling, 18, "." + s.spelling, "", false, "");
    }
    return result.set("items", items);
  }
  if (word == "new" || word == "each" || word == "first" || word == "last") {
    for (const auto& s : index.symbols()) {
      if (s.kind == SymbolKind::Type && s.defined) add(s.spelling, 7, "Type " + s.spelling, "", false, "");
    }
    return result.set("items", items);
  }
  const bool statement = statementStart(head);
  for (const auto& s : index.symbols()) {
    // Each symbol's own key by kind; types, fields, labels and commands get none here and are
    // skipped. Looking the key up again yields the symbol that name resolves to.
    const int id = index.find(s.kind == SymbolKind::Local || s.kind == SymbolKind::Parameter ? "l:" + s.owner + ":" + s.name
                              : s.kind == SymbolKind::Global ? "g:" + s.name
                              : s.kind == SymbolKind::Constant ? "c:" + s.name
                              : s.kind == SymbolKind::Array ? "a:" + s.name
                              : s.kind == SymbolKind::Function ? "f:" + s.name
                              : std::string());
    if (id < 0 || !inScope(s, owner) || onlyHere(id)) continue;
    if (s.kind == SymbolKind::Function) {
      // As a statement a function is written without parentheses, with a space when it takes
      // arguments; in an expression '(' is inserted.
      std::string insert = statement ? s.spelling + (s.detail.empty() ? "" : " ") : s.spelling + "(";
      add(s.spelling, 3, declaration(index, id), insert, false, "");
    } else {
      add(s.spelling, completionKind(s.kind), declaration(index, id) + " : " + s.type, "", false, "");
    }
  }
  for (const auto& [name, sig] : commands()) {
    // Names starting with '_' are hidden, and a command whose name a program function also has is
    // not offered.
    if (name.empty() || name[0] == '_' || index.find("f:" + name) >= 0) continue;
    const std::string args = snippetArgs(sig);
    // Commands insert a snippet of their required parameters, e.g. 'Foo ${1:x}' as a statement or
    // 'Foo(${1:x})' in an expression.
    const std::string insert = statement ? sig.name + (args.empty() ? "" : " " + args) : sig.name + "(" + args + ")";
    const CommandDoc* d = commandDoc(name);
    add(sig.name, 3, commandSignature(name), insert, true, d ? d->summary : "");
  }
  for (const char* k : kKeywords) add(k, 14, "", "", false, "");
  return result.set("items", items);
}

// Finds the call around the cursor and shows its parameters with the active one marked.
Json Server::signatureHelp(const Json& params) {
  const Analysis* a = analysisOf(params);
  if (!a) return Json();
  const Pos at = placeOf(*a, params["position"]);
  std::string before;
  if (!codeBefore(a->sources.lineText(at), static_cast<std::size_t>(at.col - 1), before)) return Json();
  // The innermost open parenthesis, or the statement's first word.
  std::vector<std::size_t> open;
  // One comma count per open bracket plus one for the statement; a ':' outside brackets starts a
  // new statement and resets them. Example: 'Text 10, F(a, ' leaves F's '(' open with counts 1 and
  // 1.
  std::vector<int> commas = {0};
  std::size_t stmtStart = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const char c = before[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '(' || c == '[') {
      open.push_back(i);
      commas.push_back(0);
    } else if ((c == ')' || c == ']') && !open.empty()) {
      open.pop_back();
      commas.pop_back();
    } else if (c == ',') {
      ++commas.back();
    } else if (c == ':' && open.empty()) {
      stmtStart = i + 1;
      commas = {0};
    }
  }
  std::string name;
  int active = 0;
  auto nameBefore = [&](std::size_t end) {
    std::size_t e = end;
    if (e > 0 && (before[e - 1] == '%' || before[e - 1] == '#' || before[e - 1] == '$')) --e;
    std::size_t b = e;
    while (b > 0 && isWordChar(before[b - 1])) --b;
    return lower(before.substr(b, e - b));
  };
  if (!open.empty() && before[open.back()] == '(') {
    name = nameBefore(open.back());
    active = commas.back();
  }
  // With no call, or a keyword before '(' as in 'If (', the statement's first word is the callee
  // when a blank follows it or it opens the single '('. Example: 'Text 10, 20, ' gives text with
  // parameter 2 active.
  if (name.empty() || isReserved(name)) {
    std::size_t b = stmtStart;
    while (b < before.size() && std::isspace(static_cast<unsigned char>(before[b]))) ++b;
    std::size_t e = b;
    while (e < before.size() && isWordChar(before[e])) ++e;
    const std::string first = lower(before.substr(b, e - b));
    if (e < before.size() && (before[e] == ' ' || before[e] == '\t' || (before[e] == '(' && open.size() == 1))) {
      name = first;
      active = open.empty() ? commas[0] : commas.back();
    }
  }
  if (name.empty()) return Json();
  const SymbolIndex& index = a->index;
  std::string label;
  std::vector<std::string> paramNames;
  std::string doc;
  const int f = index.find("f:" + name);
  if (f >= 0) {
    // "Function " is nine characters, leaving the name and its parameter list.
    label = declaration(index, f).substr(9);  // without "Function "
    std::vector<const Symbol*> ps;
    for (const auto& s : index.symbols()) {
      // The parameters are the symbols this function owns, put in source order.
      if (s.kind == SymbolKind::Parameter && s.owner == name) ps.push_back(&s);
    }
    std::sort(ps.begin(), ps.end(), [](const Symbol* x, const Symbol* y) {
      return x->pos.line != y->pos.line ? x->pos.line < y->pos.line : x->pos.col < y->pos.col;
    });
    for (const Symbol* p : ps) paramNames.push_back(written(*p));
  } else {
    auto c = commands().find(name);
    if (c == commands().end()) return Json();
    label = commandSignature(name);
    for (const auto& p : c->second.params) paramNames.push_back(p.name);
    if (const CommandDoc* d = commandDoc(name)) doc = d->summary;
  }
  Json ps = Json::array();
  // Each parameter is found as a whole word in the label, searching after the '(' (or first blank)
  // and after the previous match, and sent as a start and end offset; one not found is sent as its
  // plain name.
  std::size_t from = label.find('(');
  if (from == std::string::npos) from = label.find(' ');
  if (from == std::string::npos) from = label.size();
  for (const auto& p : paramNames) {
    std::size_t k = from;
    for (;;) {
      k = label.find(p, k);
      if (k == std::string::npos) break;
      const bool startOk = k == 0 || !isWordChar(label[k - 1]);
      const bool endOk = k + p.size() >= label.size() || !isWordChar(label[k + p.size()]);
      if (startOk && endOk) break;
      ++k;
    }
    Json pi = Json::object();
    if (k == std::string::npos) {
      pi.set("label", p);
    } else {
      pi.set("label", Json::array().push(static_cast<int>(k)).push(static_cast<int>(k + p.size())));
      from = k + p.size();
    }
    ps.push(pi);
  }
  Json sig = Json::object();
  sig.set("label", label).set("parameters", ps);
  if (!doc.empty()) sig.set("documentation", doc);
  Json r = Json::object();
  r.set("signatures", Json::array().push(sig)).set("activeSignature", 0);
  // Clamped to the last parameter, so extra commas keep the final one marked.
  r.set("activeParameter", std::min(active, std::max(0, static_cast<int>(paramNames.size()) - 1)));
  return r;
}

Json Server::definition(const Json& params) {
  const Analysis* a = analysisOf(params);
  if (!a) return Json();
  const Occurrence* o = a->index.at(placeOf(*a, params["position"]));
  if (!o) return Json();
  const Symbol& s = a->index.symbol(o->symbol);
  // An undefined name has no place to go to, so null is returned.
  if (!s.defined) return Json();
  return location(*a, s.pos, static_cast<int>(s.spelling.size()));
}

Json Server::references(const Json& params) {
  Json out = Json::array();
  const Analysis* a = analysisOf(params);
  if (!a) return out;
  const Occurrence* o = a->index.at(placeOf(*a, params["position"]));
  if (!o) return out;
  // includeDeclaration is honoured when sent and taken as true when absent.
  const bool withDecl = !params["context"].has("includeDeclaration") || params["context"]["includeDeclaration"].boolean();
  for (const auto& r : a->index.of(o->symbol)) {
    if (r.definition && !withDecl) continue;
    out.push(location(*a, r.pos, r.length));
  }
  return out;
}

// Highlights the symbol's occurrences in the cursor's file, definitions as write (3) and uses as
// read (2).
Json Server::highlight(const Json& params) {
  Json out = Json::array();
  const Analysis* a = analysisOf(params);
  if (!a) return out;
  const Pos at = placeOf(*a, params["position"]);
  const Occurrence* o = a->index.at(at);
  if (!o) return out;
  for (const auto& r : a->index.of(o->symbol)) {
    if (r.pos.file != at.file) continue;
    Json h = Json::object();
    h.set("range", range(*a, r.pos, r.length)).set("kind", r.definition ? 3 : 2);
    out.push(h);
  }
  return out;
}

namespace {

// LSP SymbolKind values: 12 function, 23 struct, 8 field, 14 constant, 18 array, 20 key, 13
// variable.
int lspSymbolKind(SymbolKind k) {
  switch (k) {
    case SymbolKind::Function: return 12;
    case SymbolKind::Type: return 23;
    case SymbolKind::Field: return 8;
    case SymbolKind::Constant: return 14;
    case SymbolKind::Array: return 18;
    case SymbolKind::Label: return 20;
    default: return 13;
  }
}

}  // namespace

// An outline of the main file: functions, types, globals, constants, arrays and main-program
// labels at top level, with fields under their type and parameters and labels under their
// function; locals are not listed.
Json Server::documentSymbols(const Json& params) {
  Json out = Json::array();
  const Analysis* a = analysisOf(params);
  if (!a) return out;
  const SymbolIndex& index = a->index;
  auto entry = [&](const Symbol& s) {
    Json d = Json::object();
    d.set("name", s.spelling).set("kind", lspSymbolKind(s.kind));
    d.set("detail", s.kind == SymbolKind::Function ? "(" + s.detail + ")" : s.type);
    Json sel = range(*a, s.pos, static_cast<int>(s.spelling.size()));
    Json whole = sel;
    // A function or type spans whole lines from its first line to its end line; INT_MAX / 2 is
    // clamped by column to that line's end, while the selection is just the name.
    if ((s.kind == SymbolKind::Function || s.kind == SymbolKind::Type) && s.end.line >= s.pos.line) {
      Json start = Json::object();
      start.set("line", s.pos.line - 1).set("character", 0);
      Json end = Json::object();
      end.set("line", s.end.line - 1).set("character", column(a->sources.lineText(s.end), INT_MAX / 2));
      whole = Json::object();
      whole.set("start", start).set("end", end);
    }
    d.set("range", whole).set("selectionRange", sel);
    return d;
  };
  std::vector<int> ids;
  for (int i = 0; i < static_cast<int>(index.symbols().size()); ++i) {
    const Symbol& s = index.symbol(i);
    if (s.defined && s.pos.file == 0) ids.push_back(i);
  }
  // Source order, so entries and their children appear as written.
  std::sort(ids.begin(), ids.end(), [&](int x, int y) {
    const Pos& p = index.symbol(x).pos;
    const Pos& q = index.symbol(y).pos;
    return p.line != q.line ? p.line < q.line : p.col < q.col;
  });
  for (int id : ids) {
    const Symbol& s = index.symbol(id);
    const bool top = s.kind == SymbolKind::Function || s.kind == SymbolKind::Type || s.kind == SymbolKind::Global ||
                     s.kind == SymbolKind::Constant || s.kind == SymbolKind::Array ||
                     (s.kind == SymbolKind::Label && s.owner.empty());
    if (!top) continue;
    Json d = entry(s);
    Json children = Json::array();
    for (int cid : ids) {
      const Symbol& c = index.symbol(cid);
      const bool child = (s.kind == SymbolKind::Type && c.kind == SymbolKind::Field && c.owner == s.name) ||
                         (s.kind == SymbolKind::Function && c.owner == s.name &&
                          (c.kind == SymbolKind::Parameter || c.kind == SymbolKind::Label));
      if (child) children.push(entry(c));
    }
    if (children.size()) d.set("children", children);
    out.push(d);
  }
  return out;
}

// Defined names across every analysis whose lower-cased name contains the query. A file included
// by several programs would yield each name once per analysis, so entries are kept unique by
// location and name.
Json Server::workspaceSymbols(const Json& params) {
  Json out = Json::array();
  const std::string query = lower(params["query"].str());
  std::set<std::string> seen;
  for (const auto& [uri, a] : analyses_) {
    const SymbolIndex& index = a->index;
    for (const auto& s : index.symbols()) {
      if (!s.defined || s.kind == SymbolKind::Local || s.kind == SymbolKind::Parameter || s.kind == SymbolKind::Command) {
        continue;
      }
      if (!query.empty() && s.name.find(query) == std::string::npos) continue;
      const Json loc = location(*a, s.pos, static_cast<int>(s.spelling.size()));
      if (!seen.insert(loc.dump() + s.name).second) continue;
      Json si = Json::object();
      si.set("name", s.spelling).set("kind", lspSymbolKind(s.kind)).set("location", loc);
      if (!s.owner.empty()) si.set("containerName", s.owner);
      out.push(si);
    }
  }
  return out;
}

// A file that comes with the compiler (keys.tb): its names are not the
// program's to rename.
bool Server::shippedFile(const Analysis& a, int file) const {
  // The main file (index 0) never counts; both paths go through canonicalPath so links and '..' do
  // not hide the directory.
  if (shipped_.empty() || file <= 0 || file >= a.sources.count()) return false;
  const std::string dir = canonicalPath(shipped_);
  const std::string path = canonicalPath(a.sources.file(file).path);
  return !dir.empty() && path.rfind(dir + "/", 0) == 0;
}

// A refusal reaches the client as an error with its reason; otherwise the range of the word under
// the cursor is returned with its spelling as placeholder.
Json Server::prepareRename(const Json& params) {
  const Analysis* a = analysisOf(params);
  if (!a) return Json();
  const Occurrence* o = a->index.at(placeOf(*a, params["position"]));
  if (!o) return Json();
  const Symbol& s = a->index.symbol(o->symbol);
  if (s.kind == SymbolKind::Command) throw Refusal{"'" + s.spelling + "' is a command of the runtime"};
  if (!s.defined) throw Refusal{"'" + s.spelling + "' is not defined in the program"};
  if (shippedFile(*a, s.pos.file)) {
    throw Refusal{"'" + s.spelling + "' is defined in " + a->sources.file(s.pos.file).name +
                  ", which comes with the compiler"};
  }
  Json r = Json::object();
  r.set("range", range(*a, o->pos, o->length)).set("placeholder", s.spelling);
  return r;
}

// Checks what prepareRename checks, then the new name: a letter followed by letters, digits or
// '_', not a keyword or command, and no clash. Every occurrence, in whichever file, becomes an
// edit grouped by URI.
Json Server::rename(const Json& params) {
  const Analysis* a = analysisOf(params);
  if (!a) throw Refusal{"the document is not open"};
  const Occurrence* o = a->index.at(placeOf(*a, params["position"]));
  if (!o) throw Refusal{"there is no name here to rename"};
  const SymbolIndex& index = a->index;
  const Symbol& s = index.symbol(o->symbol);
  if (s.kind == SymbolKind::Command) throw Refusal{"'" + s.spelling + "' is a command of the runtime"};
  if (!s.defined) throw Refusal{"'" + s.spelling + "' is not defined in the program"};
  if (shippedFile(*a, s.pos.file)) {
    throw Refusal{"'" + s.spelling + "' is defined in " + a->sources.file(s.pos.file).name +
                  ", which comes with the compiler"};
  }
  const std::string newName = params["newName"].str();
  bool valid = !newName.empty() && std::isalpha(static_cast<unsigned char>(newName[0]));
  for (char c : newName) valid = valid && isWordChar(c);
  if (!valid) throw Refusal{"'" + newName + "' is not a name: a letter, then letters, digits and _"};
  const std::string low = lower(newName);
  if (isReserved(low)) throw Refusal{"'" + newName + "' is a reserved word"};
  if (commands().count(low)) throw Refusal{"'" + newName + "' is the name of a command"};
  // A clash: another symbol by that name that the renamed one would meet.
  auto variable = [](SymbolKind k) {
    return k == SymbolKind::Local || k == SymbolKind::Parameter || k == SymbolKind::Global || k == SymbolKind::Constant;
  };
  // Clashes by kind: two variables unless both are locals or parameters of different functions; a
  // function and an array; two types or two globals; two fields of one type or two labels of one
  // function; a type against a constant or global.
  for (int i = 0; i < static_cast<int>(index.symbols().size()); ++i) {
    const Symbol& t = index.symbol(i);
    if (i == o->symbol || t.name != low) continue;
    bool clash = false;
    if (variable(s.kind) && variable(t.kind)) {
      const bool sLocal = s.kind == SymbolKind::Local || s.kind == SymbolKind::Parameter;
      const bool tLocal = t.kind == SymbolKind::Local || t.kind == SymbolKind::Parameter;
      clash = !(sLocal && tLocal) || s.owner == t.owner;
    } else if ((s.kind == SymbolKind::Function || s.kind == SymbolKind::Array) &&
               (t.kind == SymbolKind::Function || t.kind == SymbolKind::Array)) {
      clash = true;
    } else if (s.kind == t.kind && (s.kind == SymbolKind::Type || s.kind == SymbolKind::Global)) {
      clash = true;
    } else if (s.kind == t.kind && (s.kind == SymbolKind::Field || s.kind == SymbolKind::Label)) {
      clash = s.owner == t.owner;
    } else if ((s.kind == SymbolKind::Type && t.kind == SymbolKind::Constant) ||
               (s.kind == SymbolKind::Constant && t.kind == SymbolKind::Type) ||
               (s.kind == SymbolKind::Type && t.kind == SymbolKind::Global) ||
               (s.kind == SymbolKind::Global && t.kind == SymbolKind::Type)) {
      clash = true;  // types, constants and globals share one list of names
    }
    if (clash) {
      throw Refusal{"'" + newName + "' is already the name of " + std::string(symbolKindWord(t.kind)) + " '" +
                    t.spelling + "'"};
    }
  }
  Json changes = Json::object();
  std::map<std::string, Json> edits;
  for (const auto& r : index.of(o->symbol)) {
    Json e = Json::object();
    e.set("range", range(*a, r.pos, r.length)).set("newText", newName);
    edits[uriOfFile(*a, r.pos.file)].push(e);
  }
  for (auto& [u, list] : edits) changes.set(u, list);
  Json r = Json::object();
  r.set("changes", changes);
  return r;
}

Json Server::semanticTokens(const Json& params) {
  Json data = Json::array();
  Json r = Json::object();
  const Analysis* a = analysisOf(params);
  if (!a) return r.set("data", data);
  int lastLine = 0, lastCol = 0;
  for (const auto& o : a->index.occurrences()) {
    if (o.pos.file != 0) continue;
    const Symbol& s = a->index.symbol(o.symbol);
    int type = 0, mods = 0;
    switch (s.kind) {
      case SymbolKind::Parameter: type = 1; break;
      case SymbolKind::Function: type = 2; break;
      case SymbolKind::Command: type = 2; mods |= 2; break;
      case SymbolKind::Type: type = 3; break;
      case SymbolKind::Field: type = 4; break;
      case SymbolKind::Label: type = 5; break;
      case SymbolKind::Constant: type = 0; mods |= 1; break;
      default: type = 0; break;
    }
    // Bit 4 is the third modifier in the legend, declaration.
    if (o.definition) mods |= 4;
    const std::string text = a->sources.lineText(o.pos);
    const int line = o.pos.line - 1;
    const int col = column(text, o.pos.col);
    const int length = column(text, o.pos.col + o.length) - col;
    if (length <= 0) continue;
    data.push(line - lastLine).push(line == lastLine ? col - lastCol : col).push(length).push(type).push(mods);
    lastLine = line;
    lastCol = col;
  }
  return r.set("data", data);
}

// ---- dispatch ---------------------------------------------------------------

Json Server::dispatch(const std::string& method, const Json& params, bool& isRequest, std::vector<Json>& out) {
  // Requests return their result; notifications update documents and push publishDiagnostics into
  // out, returning null. An unknown request is refused and an unknown notification ignored.
  if (method == "initialize") return initialize(params);
  if (method == "shutdown") {
    // From here handle answers further requests with an error, and exit ends the loop in serve.
    shutdown_ = true;
    return Json();
  }
  if (method == "textDocument/hover") return hover(params);
  if (method == "textDocument/completion") return completion(params);
  if (method == "textDocument/signatureHelp") return signatureHelp(params);
  if (method == "textDocument/definition") return definition(params);
  if (method == "textDocument/references") return references(params);
  if (method == "textDocument/documentHighlight") return highlight(params);
  if (method == "textDocument/documentSymbol") return documentSymbols(params);
  if (method == "workspace/symbol") return workspaceSymbols(params);
  if (method == "textDocument/prepareRename") return prepareRename(params);
  if (method == "textDocument/rename") return rename(params);
  if (method == "textDocument/semanticTokens/full") return semanticTokens(params);
  if (method == "textDocument/didOpen") opened(params, out);
  else if (method == "textDocument/didChange") changed(params, out);
  else if (method == "textDocument/didClose") closed(params, out);
  else if (method == "workspace/didChangeWatchedFiles") {
    // An included file changed on disk: every open program reads it again.
    std::vector<std::string> uris;
    // Every open document is analysed again, since any of them may include the changed file.
    for (const auto& [uri, doc] : docs_) uris.push_back(uri);
    for (const auto& uri : uris) {
      analyse(uri);
      publish(uri, out);
    }
  } else if (method == "exit") {
    exited_ = true;
  }
  else if (isRequest) throw Refusal{"unknown method " + method};
  return Json();
}

// Turns one message into at most one reply plus any notifications. A string or number id makes it
// a request that is answered; without one it gets no reply even when it fails.
void Server::handle(const Json& message, std::vector<Json>& out) {
  const Json& id = message["id"];
  const bool hasId = message.has("id") && (id.isString() || id.isNumber());
  const std::string method = message["method"].str();
  if (method.empty()) {
    // No method and no result or error is an invalid request; a reply from the client is dropped.
    if (hasId && !message.has("result") && !message.has("error")) out.push_back(makeError(id, -32600, "no method"));
    return;  // a reply to something we never ask, or nothing at all
  }
  if (shutdown_ && hasId && method != "exit") {
    out.push_back(makeError(id, -32600, "the server is shut down"));
    return;
  }
  bool isRequest = hasId;
  try {
    Json result = dispatch(method, message["params"], isRequest, out);
    if (hasId) {
      out.push_back(makeResult(id, std::move(result)));
    }
  } catch (const Refusal& r) {
    // A refusal of an unknown method is -32601, any other refusal -32803; other exceptions become
    // -32603.
    if (hasId) out.push_back(makeError(id, r.message.rfind("unknown method", 0) == 0 ? -32601 : -32803, r.message));
  } catch (const std::exception& e) {
    if (hasId) out.push_back(makeError(id, -32603, std::string("internal error: ") + e.what()));
  } catch (...) {
    if (hasId) out.push_back(makeError(id, -32603, "internal error"));
  }
}

// ---- the stream ---------------------------------------------------------------

namespace {

// Bodies larger than this are read and thrown away: no program text comes
// near it, and the server keeps its memory.
constexpr std::size_t kMaxBody = 64u << 20;

// Reads one header line up to '\n', keeping at most 4096 bytes of it and dropping a trailing '\r';
// false at end of input.
bool readHeaderLine(std::FILE* in, std::string& line) {
  line.clear();
  for (;;) {
    const int c = std::fgetc(in);
    if (c == EOF) return false;
    if (c == '\n') break;
    if (line.size() < 4096) line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Frames one message with its Content-Length header and flushes it so the client sees it at once.
void send(std::FILE* out, const Json& message) {
  const std::string body = message.dump();
  std::fprintf(out, "Content-Length: %zu\r\n\r\n", body.size());
  std::fwrite(body.data(), 1, body.size(), out);
  std::fflush(out);
}

}  // namespace

// Reads headers up to the blank line that ends them, skipping blank lines before any header, then
// exactly Content-Length body bytes. End of input while awaiting a header returns 0 only after
// exit with status 0, else 1; end of input inside a body returns 1.
int serve(std::FILE* in, std::FILE* out, const std::string& shippedIncludes) {
  Server server(shippedIncludes);
  std::string line;
  for (;;) {
    long long length = -1;
    bool any = false;
    for (;;) {
      if (!readHeaderLine(in, line)) return server.exitStatus() == 0 && server.exited() ? 0 : 1;
      if (line.empty()) {
        if (any) break;
        continue;
      }
      any = true;
      const auto colon = line.find(':');
      // The header name is matched without regard to case; a value that is missing, not a number
      // or negative counts as absent.
      if (colon != std::string::npos && lower(line.substr(0, colon)) == "content-length") {
        char* end = nullptr;
        const long long n = std::strtoll(line.c_str() + colon + 1, &end, 10);
        length = end && end != line.c_str() + colon + 1 && n >= 0 ? n : -1;
      }
    }
    if (length < 0) {
      send(out, makeError(Json(), -32700, "a message without a Content-Length"));
      continue;
    }
    std::string body;
    const std::size_t want = static_cast<std::size_t>(length);
    // A body over kMaxBody (64 MiB) is read through buf in 64 KiB pieces and discarded, keeping
    // the stream in step for the next message.
    const bool keep = want <= kMaxBody;
    if (keep) body.resize(want);
    std::size_t got = 0;
    char buf[65536];
    while (got < want) {
      const std::size_t n = std::fread(keep ? &body[got] : buf, 1, keep ? want - got : std::min(sizeof buf, want - got), in);
      if (n == 0) return 1;
      got += n;
    }
    if (!keep) {
      send(out, makeError(Json(), -32700, "the message is too large"));
      continue;
    }
    Json message;
    std::vector<Json> replies;
    // Only a JSON object is a message; anything else gets a parse error with a null id.
    if (!Json::parse(body, message) || !message.isObject()) {
      send(out, makeError(Json(), -32700, "the message is not JSON"));
      continue;
    }
    server.handle(message, replies);
    for (const auto& r : replies) send(out, r);
    // After exit no more input is read.
    if (server.exited()) return server.exitStatus();
  }
}

}  // namespace tb::lsp

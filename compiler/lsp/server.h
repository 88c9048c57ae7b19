// The language server: answers an editor's Language Server Protocol
// messages about Tarn Basic programs from what the checker knows (the
// symbol index), using the compiler's own diagnostics. `Server` handles one
// message at a time and is what the tests, the fuzz target and the
// benchmark drive; `serve` runs it over a byte stream (stdin/stdout).
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/json.h"
#include "source.h"
#include "symbols.h"
#include "syntax.h"

namespace tb::lsp {

using tarn::Json;

class Server {
 public:
  // `shippedIncludes` is the folder of the include files shipped with the
  // compiler (ends in '/'), searched after the including file's folder.
  explicit Server(std::string shippedIncludes);
  ~Server();

  // One message in; the messages to send back (responses and
  // notifications) appended to `out`. Never throws.
  void handle(const Json& message, std::vector<Json>& out);
  // After "exit": the process should end with this status.
  bool exited() const { return exited_; }
  int exitStatus() const { return shutdown_ ? 0 : 1; }

  // Files on disk are read through this (tests and the fuzz target give
  // their own); returns false when there is no such file.
  using FileReader = bool (*)(const std::string& path, std::string& text);
  void setFileReader(FileReader reader) { readFile_ = reader; }

 private:
  struct Document {
    std::string uri, path, text;
    int version = 0;
  };
  struct Analysis;

  Json dispatch(const std::string& method, const Json& params, bool& isRequest, std::vector<Json>& out);
  void opened(const Json& params, std::vector<Json>& out);
  void changed(const Json& params, std::vector<Json>& out);
  void closed(const Json& params, std::vector<Json>& out);
  void analyse(const std::string& uri);
  void reanalyseAffected(const std::string& path, std::vector<Json>& out);
  void publish(const std::string& uri, std::vector<Json>& out);

  Json initialize(const Json& params);
  Json hover(const Json& params);
  Json completion(const Json& params);
  Json signatureHelp(const Json& params);
  Json definition(const Json& params);
  Json references(const Json& params);
  Json documentSymbols(const Json& params);
  Json workspaceSymbols(const Json& params);
  Json prepareRename(const Json& params);
  Json rename(const Json& params);
  Json highlight(const Json& params);
  Json semanticTokens(const Json& params);

  // The analysis of an open document and the place a request names in it
  // (file 0 of that analysis); null when the document is not open.
  const Analysis* analysisOf(const Json& params) const;
  Pos placeOf(const Analysis& a, const Json& position) const;
  Json range(const Analysis& a, const Pos& pos, int length) const;
  Json location(const Analysis& a, const Pos& pos, int length) const;
  int column(const std::string& line, int byteCol) const;       // byte column (1-based) -> client column (0-based)
  int byteColumn(const std::string& line, int clientCol) const;  // client column (0-based) -> byte column (1-based)
  std::string uriOfFile(const Analysis& a, int file) const;
  bool shippedFile(const Analysis& a, int file) const;

  std::string shipped_;
  FileReader readFile_;
  std::map<std::string, Document> docs_;  // by URI
  std::map<std::string, std::unique_ptr<Analysis>> analyses_;  // by the main document's URI
  std::map<std::string, std::set<std::string>> published_;     // URIs given diagnostics, by main document
  bool utf8_ = false;  // columns in bytes (agreed at initialize) instead of UTF-16 units
  bool shutdown_ = false;
  bool exited_ = false;
};

// Reads framed messages from `in` and writes the answers to `out` until
// "exit" or the end of the input; returns the process's exit status.
int serve(std::FILE* in, std::FILE* out, const std::string& shippedIncludes);

// file:// URIs and paths.
std::string uriToPath(const std::string& uri);
std::string pathToUri(const std::string& path);

}  // namespace tb::lsp

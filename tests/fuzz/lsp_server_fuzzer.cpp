// Fuzz target for tarn-basic --lsp: any bytes become a session with the
// language server: a program opened, then edits (incremental ranges anywhere,
// whole texts), every kind of request at any place, an included file opened
// and closed, and raw messages. The server must answer or refuse, never crash
// or hang.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"
#include "lsp/server.h"

namespace {

using tb::lsp::Json;

// Set from the input in every run before main.tb is opened, so any include of lib.tb reads these
// bytes.
std::string g_lib;  // lib.tb, as the disk would give it

// Installed as the server's file reader. Paths ending in "lib.tb" get g_lib, and every other path
// fails. The size check comes before compare, which would throw for a shorter path.
bool readFake(const std::string& path, std::string& text) {
  if (path.size() >= 6 && path.compare(path.size() - 6, 6, "lib.tb") == 0) {
    text = g_lib;
    return true;
  }
  return false;
}

// Lines from -2 to 40 and characters from -2 to 90 include negative positions and positions past
// the text's end.
Json position(FuzzedDataProvider& in) {
  Json p = Json::object();
  p.set("line", in.ConsumeIntegralInRange<int>(-2, 40)).set("character", in.ConsumeIntegralInRange<int>(-2, 90));
  return p;
}

Json doc(const char* uri) {
  Json d = Json::object();
  d.set("uri", uri);
  return d;
}

// id 0 makes a notification, sent with no id field. Any other id makes a request that expects a
// reply.
Json message(const std::string& method, Json params, int id) {
  Json m = Json::object();
  m.set("jsonrpc", "2.0");
  if (id) m.set("id", id);
  m.set("method", method).set("params", std::move(params));
  return m;
}

const char* const kRequests[] = {
    "textDocument/hover", "textDocument/completion", "textDocument/signatureHelp", "textDocument/definition",
    "textDocument/references", "textDocument/documentHighlight", "textDocument/documentSymbol",
    "textDocument/prepareRename", "textDocument/rename", "textDocument/semanticTokens/full", "workspace/symbol"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  tb::lsp::Server server("/nonexistent/include/");
  server.setFileReader(readFake);
  std::vector<Json> out;
  const char* mainUri = "file:///fuzz/main.tb";
  const char* libUri = "file:///fuzz/lib.tb";
  Json init = Json::object();
  // Consumes one boolean to decide whether initialize offers utf-8 as a position encoding.
  if (in.ConsumeBool()) {
    init.set("capabilities", Json::object().set("general", Json::object().set(
                                 "positionEncodings", Json::array().push("utf-8"))));
  }
  server.handle(message("initialize", init, 1), out);
  g_lib = in.ConsumeRandomLengthString(512);
  Json td = doc(mainUri);
  td.set("version", 1).set("text", in.ConsumeRandomLengthString(2048));
  server.handle(message("textDocument/didOpen", Json::object().set("textDocument", td), 0), out);
  // The version increases with every change, whichever document it targets. Request ids continue
  // from 1, the id initialize used.
  int version = 1, id = 2;
  for (int step = 0; step < 48 && in.remaining_bytes() > 0; ++step) {
    out.clear();
    // 0 is an incremental range edit, 1 a whole-text edit, 2 opens lib, 3 closes it, and 4 sends
    // raw JSON. The remaining eleven values, 5 to 15, are requests.
    const int op = in.ConsumeIntegralInRange<int>(0, 15);
    if (op == 0 || op == 1) {
      Json change = Json::object();
      if (op == 0) {
        change.set("range", Json::object().set("start", position(in)).set("end", position(in)));
      }
      change.set("text", in.ConsumeRandomLengthString(op == 0 ? 64 : 1024));
      Json p = Json::object();
      // Changes may target lib.tb even while it is not open.
      p.set("textDocument", doc(in.ConsumeBool() ? mainUri : libUri).set("version", ++version));
      p.set("contentChanges", Json::array().push(change));
      server.handle(message("textDocument/didChange", p, 0), out);
    } else if (op == 2) {
      Json lib = doc(libUri);
      lib.set("version", 1).set("text", in.ConsumeRandomLengthString(256));
      server.handle(message("textDocument/didOpen", Json::object().set("textDocument", lib), 0), out);
    } else if (op == 3) {
      server.handle(message("textDocument/didClose", Json::object().set("textDocument", doc(libUri)), 0), out);
    } else if (op == 4) {
      Json raw;
      // Input that does not parse as JSON is skipped. Only parsed messages reach the server.
      if (Json::parse(in.ConsumeRandomLengthString(256), raw)) server.handle(raw, out);
    } else {
      const char* method = kRequests[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kRequests) - 1)];
      Json p = Json::object();
      p.set("textDocument", doc(in.ConsumeBool() ? mainUri : libUri)).set("position", position(in));
      // Every request carries newName, query and context, whatever the method, so each handler
      // sees fields it does not use.
      p.set("newName", in.ConsumeRandomLengthString(12)).set("query", in.ConsumeRandomLengthString(8));
      p.set("context", Json::object().set("includeDeclaration", in.ConsumeBool()));
      server.handle(message(method, p, ++id), out);
    }
    // Each reply is serialised, so a malformed Json value built by the server would be reached
    // here.
    for (const auto& m : out) (void)m.dump();
  }
  out.clear();
  // shutdown as a request and then exit as a notification end the session.
  server.handle(message("shutdown", Json(), ++id), out);
  server.handle(message("exit", Json(), 0), out);
  return 0;
}

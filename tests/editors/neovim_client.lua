-- Neovim's built-in LSP client on tarn-basic --lsp, headless: opens the file
-- named by TARN_FILE, waits for its diagnostics, asks for a hover at
-- TARN_HOVER ("line:character", 0-based) and writes what it got to TARN_OUT.
local out = assert(io.open(os.getenv("TARN_OUT"), "w"))
local file = os.getenv("TARN_FILE")
vim.cmd("edit " .. vim.fn.fnameescape(file))
local buf = vim.api.nvim_get_current_buf()
local id = vim.lsp.start_client({
  name = "tarn-basic",
  cmd = { os.getenv("TARN_BASIC"), "--lsp" },
  root_dir = vim.fn.fnamemodify(file, ":h"),
})
if not id then
  out:write("no client\n")
  out:close()
  vim.cmd("qa!")
end
vim.lsp.buf_attach_client(buf, id)
vim.wait(20000, function() return #vim.diagnostic.get(buf) > 0 end, 50)
for _, d in ipairs(vim.diagnostic.get(buf)) do
  out:write(string.format("diagnostic %d:%d %s\n", d.lnum, d.col, d.message))
end
local line, character = os.getenv("TARN_HOVER"):match("(%d+):(%d+)")
local params = {
  textDocument = { uri = vim.uri_from_bufnr(buf) },
  position = { line = tonumber(line), character = tonumber(character) },
}
local answers = vim.lsp.buf_request_sync(buf, "textDocument/hover", params, 20000)
for _, r in pairs(answers or {}) do
  if r.result and r.result.contents then
    out:write("hover " .. (r.result.contents.value:gsub("\n", " ")) .. "\n")
  end
end
out:close()
vim.lsp.stop_client(id)
vim.cmd("qa!")

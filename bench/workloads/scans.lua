-- Reading a long string: 100,000 searches and one-byte cuts of a 489 KB text.
local parts = {}
for i = 1, 61000 do parts[#parts + 1] = "item" .. (i % 1000) .. "," end
local s = table.concat(parts)
local n = #s
local sum = 0
for k = 1, 100000 do
  local pos = (k * 7919) % (n - 16) + 1
  local p = string.find(s, ",", pos, true)
  sum = (sum + p + string.byte(string.sub(s, p - 1, p - 1))) % 1000000
end
print("result " .. n .. " " .. sum)

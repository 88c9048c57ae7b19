-- Building a string: 4.9 MB from 1,000,000 pieces (a table joined once, as
-- Lua builds long strings).
local parts = {}
for i = 1, 1000000 do parts[i] = tostring(i % 100000) end
local s = table.concat(parts)
print("result " .. #s .. " " .. string.byte(s, 2345678))

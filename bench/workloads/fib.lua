-- Recursive calls: fib(35), twice.
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local r = 0
for k = 1, 2 do r = r + fib(35) end
print("result " .. r)

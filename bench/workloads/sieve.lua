-- An integer array: the primes below 10,000,000, sieved three times.
local N = 10000000
local composite = {}
local count = 0
for pass = 1, 3 do
  for i = 0, N do composite[i] = 0 end
  count = 0
  for i = 2, N do
    if composite[i] == 0 then
      count = count + 1
      if i <= math.floor(N / i) then
        for j = i * i, N, i do composite[j] = 1 end
      end
    end
  end
end
print("result " .. count)

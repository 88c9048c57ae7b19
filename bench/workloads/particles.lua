-- Objects: 100,000 particles (tables in an array) moved through 100 frames.
local ps = {}
for i = 1, 100000 do
  ps[i] = {x = i % 640, y = i % 480, vx = (i % 7) - 3, vy = (i % 5) - 2, life = 50 + i % 100}
end
for frame = 1, 100 do
  for k = 1, #ps do
    local p = ps[k]
    p.x = p.x + p.vx; p.y = p.y + p.vy
    if p.x < 0 or p.x > 640 then p.vx = -p.vx end
    if p.y < 0 or p.y > 480 then p.vy = -p.vy end
    p.vy = p.vy + 0.05
    p.life = p.life - 1
    if p.life == 0 then p.life = 100; p.y = 0 end
  end
end
local sum = 0
for k = 1, #ps do local p = ps[k]; sum = sum + math.floor(p.x + 0.5) + math.floor(p.y + 0.5) + p.life end
print("result " .. sum)

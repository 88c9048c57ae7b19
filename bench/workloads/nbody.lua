-- Floats: five bodies under gravity for 1,000,000 steps (Lua's numbers are doubles).
local BODIES, PI, DAYS = 5, 3.141592653589793, 365.24
local SOLAR = 4 * PI * PI
local x, y, z, vx, vy, vz, mass = {}, {}, {}, {}, {}, {}, {}
local function setBody(i, px, py, pz, qx, qy, qz, m)
  x[i], y[i], z[i] = px, py, pz
  vx[i], vy[i], vz[i] = qx * DAYS, qy * DAYS, qz * DAYS
  mass[i] = m * SOLAR
end
local sqrt = math.sqrt
local function advance(dt)
  for i = 0, BODIES - 1 do
    for j = i + 1, BODIES - 1 do
      local dx, dy, dz = x[i] - x[j], y[i] - y[j], z[i] - z[j]
      local d2 = dx * dx + dy * dy + dz * dz
      local mag = dt / (d2 * sqrt(d2))
      vx[i] = vx[i] - dx * mass[j] * mag; vy[i] = vy[i] - dy * mass[j] * mag; vz[i] = vz[i] - dz * mass[j] * mag
      vx[j] = vx[j] + dx * mass[i] * mag; vy[j] = vy[j] + dy * mass[i] * mag; vz[j] = vz[j] + dz * mass[i] * mag
    end
  end
  for i = 0, BODIES - 1 do
    x[i] = x[i] + dt * vx[i]; y[i] = y[i] + dt * vy[i]; z[i] = z[i] + dt * vz[i]
  end
end
local function energy()
  local e = 0
  for i = 0, BODIES - 1 do
    e = e + 0.5 * mass[i] * (vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i])
    for j = i + 1, BODIES - 1 do
      local dx, dy, dz = x[i] - x[j], y[i] - y[j], z[i] - z[j]
      e = e - mass[i] * mass[j] / sqrt(dx * dx + dy * dy + dz * dz)
    end
  end
  return e
end
setBody(0, 0, 0, 0, 0, 0, 0, 1)
setBody(1, 4.84143144246472090, -1.16032004402742839, -0.103622044471123109, 0.00166007664274403694, 0.00769901118419740425, -0.0000690460016972063023, 0.000954791938424326609)
setBody(2, 8.34336671824457987, 4.12479856412430479, -0.403523417114321381, -0.00276742510726862411, 0.00499852801234917238, 0.0000230417297573763929, 0.000285885980666130812)
setBody(3, 12.8943695621391310, -15.1111514016986312, -0.223307578892655734, 0.00296460137564761618, 0.00237847173959480950, -0.0000296589568540237556, 0.0000436624404335156298)
setBody(4, 15.3796971148509165, -25.9193146099879641, 0.179258772950371181, 0.00268067772490389322, 0.00162824170038242295, -0.0000951592254519715870, 0.0000515138902046611451)
for s = 1, 1000000 do advance(0.01) end
print("result " .. math.floor(energy() * 100000 + 0.5))

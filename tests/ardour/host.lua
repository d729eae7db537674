-- Ardour for the tests, inside ardour7-lua on the JACK server JACK_DEFAULT_SERVER names, as the
-- client "ardour": loads the session arg[1]/arg[2], then evaluates each line of the FIFO arg[3]
-- as a Lua chunk and prints what it returns on one line, "@@ ok <value>" or "@@ error <message>".
-- The line "quit" closes the session and ends.
AudioEngine:set_backend("JACK", "ardour", "")
if AudioEngine:start(false) ~= 0 then
  print("@@ engine failed")
  os.exit(2)
end
if not load_session(arg[1], arg[2]) then
  print("@@ session failed")
  os.exit(3)
end

-- Helpers for the chunks.
function route(name) return assert(Session:route_by_name(name), "no route " .. name) end
function gain_db(name)
  local g = route(name):gain_control():get_value()
  if g <= 0 then return "-inf" end
  return string.format("%.4f", ARDOUR.DSP.accurate_coefficient_to_dB(g))
end
local function db(g)
  if g <= 0 then return "-inf" end
  return string.format("%.4f", ARDOUR.DSP.accurate_coefficient_to_dB(g))
end
function send_db(name) return db(route(name):send_level_controllable(0):get_value()) end
function master_db() return db(Session:master_out():gain_control():get_value()) end
function set_gain_db(name, db)
  route(name):gain_control():set_value(ARDOUR.DSP.dB_to_coefficient(db), PBD.GroupControlDisposition.NoGroup)
end

print("@@ ready")
io.stdout:flush()
local commands = io.open(arg[3], "r")
for line in commands:lines() do
  if line == "quit" then break end
  local chunk, err = load(line)
  local ok, value
  if chunk then ok, value = pcall(chunk) else ok, value = false, err end
  print(string.format("@@ %s %s", ok and "ok" or "error", tostring(value):gsub("\n", " ")))
  io.stdout:flush()
end
commands:close()
close_session()
-- Leave the JACK server in order: a client that just goes can make jackd's own end wait for it.
AudioEngine:stop(false)
print("@@ closed")
io.stdout:flush()

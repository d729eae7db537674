-- Run by measure_fader_law.sh inside ardour7-lua: loads the session with Ardour's Mackie surface
-- connected to the bare peer, then measures both ways on strip 1: gains set here against the
-- fader position Ardour sends, and positions sent by the peer against the gain read back here.
local dir, name, log, fifo = arg[1], arg[2], arg[3], arg[4]
-- FADER_LAW_GAINS, when set: the gains to set, in dB, separated by commas ("-inf" for none); in
-- the environment, as ardour7-lua would take a first "-" in an argument for an option.
local gains = { "-inf", -60, -40, -30, -20, -10, -6, -3, 0, 2.86, 6 }
if os.getenv("FADER_LAW_GAINS") then
  gains = {}
  for d in os.getenv("FADER_LAW_GAINS"):gmatch("[^,]+") do gains[#gains + 1] = d == "-inf" and d or tonumber(d) end
end

local function mark(text)
  local f = io.open(log, "a")
  f:write(string.format("%s %s\n", io.popen("date +%s.%N"):read("l"), text))
  f:close()
end

local function sleep(s) os.execute("sleep " .. s) end

AudioEngine:set_backend("JACK", "ardour", "")
assert(AudioEngine:start(false) == 0, "engine")
assert(load_session(dir, name), "session")
os.execute("jack_connect 'ardour:mackie control out' mcupeer:in")
os.execute("jack_connect mcupeer:out 'ardour:mackie control in'")
sleep(4)

local route = Session:route_by_name("Track 1")
local gain = route:gain_control()
local function db(g)
  if g <= 0 then return "-inf" end
  return string.format("%.4f", ARDOUR.DSP.accurate_coefficient_to_dB(g))
end

for _, d in ipairs(gains) do
  local g = 0
  if d ~= "-inf" then g = ARDOUR.DSP.dB_to_coefficient(d) end
  mark("set " .. tostring(d))
  gain:set_value(g, PBD.GroupControlDisposition.NoGroup)
  sleep(0.5)
  mark("read " .. db(gain:get_value()))
end

local peer = io.open(fifo, "w")
for _, pos in ipairs({ 0, 1024, 2048, 4096, 6144, 8192, 10240, 11264, 12288, 12808, 13312, 14336, 15360, 16383 }) do
  mark("send " .. pos)
  peer:write(string.format("90 68 7f\ne0 %02x %02x\n", pos & 0x7f, pos >> 7))
  peer:flush()
  sleep(1)
  mark("gain " .. pos .. " " .. db(gain:get_value()))
  peer:write("90 68 00\n")
  peer:flush()
  sleep(0.3)
end
peer:close()
close_session()

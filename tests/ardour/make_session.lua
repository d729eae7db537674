-- make_session.sh's part inside ardour7-lua: arg[1] the folder, arg[2] the name, then what to add,
-- in order: "NAME" an audio track, "bus:NAME" an audio bus, "send:FROM>TO" an aux send,
-- "plugin:ROUTE=PLUGIN" an LV2 plug-in at the top of ROUTE's chain, "gain:ROUTE=DB" ROUTE's gain.
AudioEngine:set_backend("None (Dummy)", "", "")
assert(AudioEngine:start(false) == 0, "engine")
-- No connections to the hardware: each is one more request to jackd when the session loads.
ARDOUR.config():set_input_auto_connect(ARDOUR.AutoConnectOption.ManualConnect)
ARDOUR.config():set_output_auto_connect(ARDOUR.AutoConnectOption.ManualConnect)
assert(create_session(arg[1], arg[2], 48000), "session")

local function route(name) return assert(Session:route_by_name(name), "no route " .. name) end

for i = 3, #arg do
  local a = arg[i]
  local bus = a:match("^bus:(.+)$")
  local from, to = a:match("^send:(.+)>(.+)$")
  local target, plugin = a:match("^plugin:(.+)=(.+)$")
  local gained, db = a:match("^gain:(.+)=(.+)$")
  if gained then
    route(gained):gain_control():set_value(ARDOUR.DSP.dB_to_coefficient(assert(tonumber(db), a)),
                                           PBD.GroupControlDisposition.NoGroup)
  elseif bus then
    local rl = Session:new_audio_route(2, 2, nil, 1, bus, ARDOUR.PresentationInfo.Flag.AudioBus,
                                       ARDOUR.PresentationInfo.max_order)
    assert(rl:size() == 1, "bus " .. bus)
  elseif from then
    local r = route(from)
    assert(r:add_aux_send(route(to), r:main_outs()) == 0, "send " .. a)
  elseif target then
    local p = ARDOUR.LuaAPI.new_plugin(Session, plugin, ARDOUR.PluginType.LV2, "")
    assert(not p:isnil(), "plugin " .. plugin)
    assert(route(target):add_processor_by_index(p, 0, nil, true) == 0, "insert " .. a)
  else
    local tl = Session:new_audio_track(1, 2, nil, 1, a, ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
    assert(tl:size() == 1, "track " .. a)
  end
end
Session:save_state("", false, false, false, false, false)
close_session()

-- make_session.sh's part inside ardour7-lua: arg[1] the folder, arg[2] the name, then the tracks.
AudioEngine:set_backend("None (Dummy)", "", "")
assert(AudioEngine:start(false) == 0, "engine")
assert(create_session(arg[1], arg[2], 48000), "session")
for i = 3, #arg do
  local tl = Session:new_audio_track(1, 2, nil, 1, arg[i], ARDOUR.PresentationInfo.max_order,
                                     ARDOUR.TrackMode.Normal, true)
  assert(tl:size() == 1, "track " .. arg[i])
end
Session:save_state("", false, false, false, false, false)
close_session()

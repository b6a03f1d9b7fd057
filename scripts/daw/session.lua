-- Run by scripts/daw-check through Ardour's headless Lua session tool.
-- Environment:
--   GX_MODE     "create": new session with a MIDI track, the plugin and the capture
--               processor, sequence 1 set up; "reload": open the saved session as it is
--   GX_FORMAT   LV2 or VST3
--   GX_SESSDIR  session folder (session name "check")
--   GX_OUT      file that receives one line per captured MIDI event:
--               "<absolute sample> <STATUS hex> <data1> <data2>"
--   GX_SECONDS  how long the transport rolls (wall clock; the dummy backend runs in real time)
--   GX_PARAMS   "Name=value;Name=value;..." set on the plugin in create mode, in its own units
--   GX_PRESET   optional: the host's preset (label or URI) the plugin starts from in create mode
local mode    = os.getenv ("GX_MODE") or "create"
local format  = os.getenv ("GX_FORMAT") or "LV2"
local sessdir = assert (os.getenv ("GX_SESSDIR"), "GX_SESSDIR not set")
local outfile = assert (os.getenv ("GX_OUT"), "GX_OUT not set")
local seconds = tonumber (os.getenv ("GX_SECONDS") or "3")
local params  = os.getenv ("GX_PARAMS") or ""
local preset  = os.getenv ("GX_PRESET") or ""
local rate    = 48000

local function fail (msg)
	print ("DAWCHECK FAIL " .. msg)
	os.exit (1)
end

local be = AudioEngine:set_backend ("None (Dummy)", "", "")
if not be or be:isnil () then fail ("no dummy backend") end
AudioEngine:set_sample_rate (rate)
AudioEngine:set_buffer_size (1024)
if AudioEngine:start (false) ~= 0 then fail ("engine start failed") end
print ("engine running", AudioEngine:running ())

local ptype = ({ LV2 = ARDOUR.PluginType.LV2, VST3 = ARDOUR.PluginType.VST3 })[format]
if not ptype then fail ("unknown format " .. format) end

local s
if mode == "create" then
	s = create_session (sessdir, "check", rate)
else
	s = load_session (sessdir, "check")
end
if not s then fail (mode .. " session failed") end
print ("session rate", Session:nominal_sample_rate (), "cycle", Session:get_block_size ())

local function find_procs ()
	for r in Session:get_routes ():iter () do
		if r:name () == "Seq" then
			local plug, cap
			local i = 0
			while true do
				local p = r:nth_plugin (i)
				if p:isnil () then break end
				local name = p:display_name ()
				if name:find ("Capture") then cap = p elseif not name:find ("Generator") then plug = p end
				i = i + 1
			end
			return r, plug, cap
		end
	end
end

local track, plug, cap
if mode == "create" then
	local tl = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
		ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), true, ARDOUR.PluginInfo (), nil, nil, 1, "Seq",
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	track = tl:front ()
	-- the capture first, so that it also sees what the plugin sends from its first block on
	cap = ARDOUR.LuaAPI.new_luaproc (Session, "Glimmerax Check Capture")
	if cap:isnil () then fail ("capture processor not found") end
	track:add_processor_by_index (cap, 0, nil, true)
	plug = ARDOUR.LuaAPI.new_plugin (Session, "Glimmerax", ptype, preset)
	if plug:isnil () then fail ("Glimmerax (" .. format .. ") not found by the host") end
	if preset ~= "" then
		local pr = plug:to_insert ():plugin (0):last_preset ()
		print ("preset loaded:", pr.valid, pr.label, pr.uri)
		if not pr.valid then fail ("preset " .. preset .. " not loaded") end
	end
	track:add_processor_by_index (plug, 0, nil, true)  -- before the capture
	-- and in front of all, the messages the plugin is to pass through
	local gen = ARDOUR.LuaAPI.new_luaproc (Session, "Glimmerax Check Generator")
	if gen:isnil () then fail ("generator processor not found") end
	track:add_processor_by_index (gen, 0, nil, true)
else
	track, plug, cap = find_procs ()
	if not track then fail ("track Seq missing after reload") end
	if not plug then fail ("plugin missing after reload") end
	if not cap then fail ("capture missing after reload") end
end

local pi = plug:to_insert ()
local pl = pi:plugin (0)
print ("plugin", pl:name (), "maker", pl:maker (), "unique id", pl:unique_id (), "parameters", pl:parameter_count ())

-- The plugin's control inputs by name -> their automation controls: parameters are set the
-- way the host's own automation sets them (the plugin's parameter index, not the nth control).
local ctl = {}
for j = 0, pl:parameter_count () - 1 do
	if pl:parameter_is_control (j) and pl:parameter_is_input (j) then
		local ac = pi:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, j), false)
		if not ac:isnil () then ctl[pl:parameter_label (j)] = ac end
	end
end

if mode == "create" then
	for name, v in params:gmatch ("([^=;]+)=([^;]+)") do
		local ac = ctl[name]
		if not ac then fail ("no parameter named " .. name) end
		ac:set_value (tonumber (v), PBD.GroupControlDisposition.NoGroup)
	end
	ARDOUR.LuaAPI.usleep (200000)
end

for name in ("Seq1 Active;Seq1 Steps;Seq1 Channel;Seq1 CC#;Seq1 Rate;Seq1 Rate Type;Seq1 Order;Seq1 Trigger;Seq1 Smooth"):gmatch ("[^;]+") do
	if ctl[name] then print ("param", name, ctl[name]:get_value ()) end
end

local tm = Temporal.TempoMap.read ()
print ("tempo", tm:tempo_at (Temporal.timepos_t (0)):quarter_notes_per_minute ())

Session:goto_start (false)
ARDOUR.LuaAPI.usleep (300000)
print ("start position", Session:transport_sample ())
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (math.floor (seconds * 1000000))
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (300000)
local endpos = Session:transport_sample ()
print ("stop position", endpos)

local shm = cap:to_insert ():plugin (0):to_luaproc ():shmem ()
local n = shm:atomic_get_int (0)
local buf = shm:to_int (2):array ()
local f = io.open (outfile, "w")
if not f then fail ("cannot write " .. outfile) end
for i = 0, n - 1 do
	f:write (string.format ("%d %02X %d %d\n", buf[i * 4 + 1], buf[i * 4 + 2], buf[i * 4 + 3], buf[i * 4 + 4]))
end
f:close ()
print ("captured", n, "events in", shm:atomic_get_int (1), "rolling cycles; rolled to", endpos)
print ("DAWCHECK ROLLED " .. endpos)

if mode == "create" then
	Session:goto_start (false)
	ARDOUR.LuaAPI.usleep (200000)
	if Session:save_state ("", false, false, false, false, false) ~= 0 then fail ("save failed") end
	print ("saved")
end
close_session ()
print ("DAWCHECK DONE")

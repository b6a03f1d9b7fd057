ardour {
	["type"]    = "dsp",
	name        = "Glimmerax Check Generator",
	category    = "Utility",
	license     = "MIT",
	author      = "Glimmerax",
	description = [[Passes MIDI through and, in the cycle that starts at sample 4096 while rolling, adds one message of each channel kind, for scripts/daw-check (what the plugin must pass through).]]
}

-- sample offset in that cycle, message bytes; scripts/daw/compare.py lists the same
local messages = {
	{ 100, { 0x90, 60, 100 } },  -- note on
	{ 101, { 0xB1, 7, 100 } },   -- control change
	{ 102, { 0xD2, 40 } },       -- channel pressure
	{ 103, { 0xE3, 0, 64 } },    -- pitch bend
	{ 104, { 0xA4, 60, 30 } },   -- poly pressure
	{ 105, { 0xC5, 5 } },        -- program change
	{ 106, { 0x80, 60, 0 } },    -- note off
}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = -1, audio_out = -1 } }
end

function dsp_run (ins, outs, n_samples)
	local i = 1
	for _, b in pairs (midiin) do
		midiout[i] = b
		i = i + 1
	end
	if Session:transport_rolling () and Session:transport_sample () == 4096 then
		for _, m in ipairs (messages) do
			midiout[i] = { time = m[1] + 1, data = m[2] }  -- midiout times count from 1
			i = i + 1
		end
	end
end

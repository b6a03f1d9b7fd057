ardour {
	["type"]    = "dsp",
	name        = "Glimmerax Check Capture",
	category    = "Utility",
	license     = "MIT",
	author      = "Glimmerax",
	description = [[Passes MIDI through and keeps every MIDI event it sees with its absolute sample time, for scripts/daw-check.]]
}

-- Shared memory layout (ints): [0] number of events kept, [1] cycles seen while rolling,
-- then per event: absolute sample, status, data 1, data 2.
local maxev = 8192

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = -1, audio_out = -1 } }
end

function dsp_init (rate)
	self:shmem ():allocate (2 + maxev * 4)
	self:shmem ():atomic_set_int (0, 0)
	self:shmem ():atomic_set_int (1, 0)
end

function dsp_configure (ins, outs)
	n_out = outs
end

function dsp_runmap (bufs, in_map, out_map, n_samples, offset)
	ARDOUR.DSP.process_map (bufs, n_out, in_map, out_map, n_samples, offset)
	local ib = in_map:get (ARDOUR.DataType ("midi"), 0)
	if ib == ARDOUR.ChanMapping.Invalid then return end
	local shm = self:shmem ()
	local n = shm:atomic_get_int (0)
	local buf = shm:to_int (2):array ()
	local pos = Session:transport_sample ()
	if Session:transport_rolling () then
		shm:atomic_set_int (1, shm:atomic_get_int (1) + 1)
	end
	for _, e in pairs (bufs:get_midi (ib):table ()) do
		if n < maxev then
			local d = e:buffer ():array ()
			buf[n * 4 + 1] = pos + e:time ()
			buf[n * 4 + 2] = d[1]
			buf[n * 4 + 3] = e:size () > 1 and d[2] or 0
			buf[n * 4 + 4] = e:size () > 2 and d[3] or 0
			n = n + 1
		end
	end
	shm:atomic_set_int (0, n)
end

ardour { ["type"] = "dsp", name = "Korvane Test Player", category = "Utility", license = "GPLv3",
         description = [[Plays two channels of audio that a session script copied into its shared memory (the left channel first, then the right; at most 10 s each at 48 kHz). Used by Korvane's DAW render test.]] }

local capacity = 480000
function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end

function dsp_init (rate)
	self:shmem ():allocate (2 * capacity)
	self:shmem ():clear ()
end

function dsp_run (ins, outs, n_samples)
	local data = self:shmem ():to_float (0):array ()
	local left, right = outs[1]:array (), outs[2]:array ()
	-- Follows the transport, so the export hears the file from its start; silent while stopped.
	local rolling = Session:transport_rolling ()
	local position = Session:transport_sample ()
	for i = 1, n_samples do
		local l, r = 0, 0
		if rolling and position >= 0 and position < capacity then
			l = data[position + 1]
			r = data[capacity + position + 1]
		end
		left[i] = l
		right[i] = r
		position = position + 1
	end
end

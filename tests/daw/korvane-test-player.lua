ardour { ["type"] = "dsp", name = "Korvane Test Player", category = "Utility", license = "GPLv3",
         description = [[Plays mono audio, on both channels, that a session script copied into its shared memory (at most 10 s at 48 kHz). Used by Korvane's DAW render test.]] }

local capacity = 480000
function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end

function dsp_init (rate)
	self:shmem ():allocate (capacity)
	self:shmem ():clear ()
end

function dsp_run (ins, outs, n_samples)
	local data = self:shmem ():to_float (0):array ()
	local left, right = outs[1]:array (), outs[2]:array ()
	-- Follows the transport, so the export hears the file from its start; silent while stopped.
	local rolling = Session:transport_rolling ()
	local position = Session:transport_sample ()
	for i = 1, n_samples do
		local x = 0
		if rolling and position >= 0 and position < capacity then x = data[position + 1] end
		left[i] = x
		right[i] = x
		position = position + 1
	end
end

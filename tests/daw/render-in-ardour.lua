-- Builds an Ardour session headless ("None (Dummy)" backend), renders it and closes it.
-- Run by ardour7-lua; the arguments come as globals set by the line that loads it:
--   session_dir, voice_wav, synth_wav, plugin_kind ("LV2" or "VST3"), out_dir, frames,
--   renders (a list of { name = ..., preset = ... }: one export per entry, each written as
--     <name>.wav through a fresh instance of the plug-in that Ardour loaded with the preset
--     of that label; without a preset, the plug-in as it starts), and optionally
--   plugin_name ("Korvane", the default, or "Korvane Split"),
--   export_preset (the id of the export preset; by default Ardour's "WAV @ session-rate",
--     16-bit and dithered), and
--   list_presets (when true, prints "PRESET <format> <label>" for every preset Ardour lists
--     for the plug-in, in every format it found the plug-in in).
-- frames is at most 480000 (the player's capacity). A voice track plays voice_wav into Korvane; a synth track plays synth_wav and sends it,
-- before its fader, into Korvane's sidechain; the synth track's own output is cut so
-- only the vocoded voice reaches the master bus. With Korvane Split there is one track
-- instead: it plays voice_wav, a stereo file with the voice on the left and the synth on
-- the right, into Korvane Split (synth_wav is not used). Each export covers `frames`
-- samples, and the script prints "EXPORTED <name>" as soon as it has returned.

-- Says what went wrong and stops the script with an error (exit status 1); ardour7-lua's
-- quit () would let the script run on.
local function fail (what) io.stderr:write ("FAILED: " .. what .. "\n") io.stderr:flush () error (what, 0) end

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
if not backend then fail ("no None (Dummy) backend") end
backend:set_device_name ("Silence")
backend:set_sample_rate (48000)
if AudioEngine:start (false) ~= 0 then fail ("the engine did not start") end

local Session = create_session (session_dir, "render", 48000)
if not Session then fail ("could not create a session") end

-- Every reference to the session's objects lives inside this function, so that Lua lets
-- go of them before the session closes (tracks outliving their session crash Ardour).
local function build_and_export ()
	-- A file player on a track: a mono file plays on both channels, a stereo one left and right.
	local function add_player (track, path)
		-- korvane-test-player.lua, installed in the user's Ardour scripts folder
		local proc = ARDOUR.LuaAPI.new_luaproc (Session, "Korvane Test Player")
		if proc:isnil () then fail ("could not make the file player (Korvane Test Player)") end
		track:add_processor_by_index (proc, 0, nil, true)
		local readables = ARDOUR.Readable.load (Session, path)
		if readables:size () < 1 then fail ("could not read " .. path) end
		local shm = proc:to_insert ():plugin (0):to_luaproc ():shmem ()
		readables:at (0):read (shm:to_float (0), 0, frames, 0)
		readables:at (readables:size () > 1 and 1 or 0):read (shm:to_float (480000), 0, frames, 0)
		return proc
	end

	local split = plugin_name == "Korvane Split"
	local tracks = Session:new_audio_track (2, 2, nil, split and 1 or 2, "", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local voice, synth = tracks:front (), tracks:back ()
	add_player (voice, voice_wav)
	if not split then add_player (synth, synth_wav) end

	-- The plug-in by its name and format, as the DAW indexed it (LV2 from ~/.lv2, VST3
	-- from the scanner's cache of ~/.vst3).
	local kind = plugin_kind == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
	local name = split and "Korvane Split" or "Korvane"
	local plugin_id
	for info in ARDOUR.LuaAPI.list_plugins ():iter () do
		if info.name == name and info.type == kind then plugin_id = info.unique_id end
		if info.name == name and list_presets then
			local format = info.type == ARDOUR.PluginType.LV2 and "LV2" or info.type == ARDOUR.PluginType.VST3 and "VST3" or tostring (info.type)
			for preset in info:get_presets (false):iter () do print ("PRESET " .. format .. " " .. preset.label) end
		end
	end
	if not plugin_id then fail ("Ardour does not list " .. name .. " as " .. plugin_kind) end
	print ("plug-in:", name, plugin_kind, plugin_id)

	-- The synth reaches the sidechain through a send placed before its fader; the synth
	-- track's own output is cut.
	local sendOut
	if not split then
		local send = ARDOUR.LuaAPI.new_send (Session, synth, synth:amp ())
		if send:isnil () then fail ("could not add a send") end
		sendOut = send:to_send ():output ()
		synth:output ():disconnect_all (nil)
	end

	-- A new instance of the plug-in after the voice track's player, loaded with the
	-- preset of that label if there is one, its sidechain fed by the send.
	local function insert_plugin (preset)
		local korvane = ARDOUR.LuaAPI.new_plugin (Session, plugin_id, kind, preset or "")
		if korvane:isnil () then fail ("could not load " .. name .. " (" .. plugin_kind .. ", " .. plugin_id .. ")") end
		if preset then
			-- new_plugin passes over a label it does not know: ask what it loaded.
			local loaded = korvane:to_insert ():plugin (0):last_preset ()
			if not loaded.valid or loaded.label ~= preset then fail ("Ardour did not load the preset " .. preset) end
			print ("preset:", loaded.label, loaded.uri)
		end
		voice:add_processor_by_index (korvane, 1, nil, true)

		local insert = korvane:to_plugininsert ()
		if split then
			print ("plug-in inputs:", insert:input_streams ():n_audio ())
		else
			if not insert:has_sidechain () then voice:add_sidechain (korvane) end
			local sidechain = insert:sidechain_input ()
			if sidechain:isnil () then fail ("no sidechain input on the plug-in") end
			sendOut:disconnect_all (nil)
			for i = 0, math.min (sendOut:n_ports ():n_audio (), sidechain:n_ports ():n_audio ()) - 1 do
				sendOut:nth (i):connect (sidechain:nth (i):name ())
			end
			print ("plug-in inputs:", insert:input_streams ():n_audio (), "sidechain ports:", sidechain:n_ports ():n_audio (), "send ports:", sendOut:n_ports ():n_audio ())
		end
		return korvane
	end

	local function export_as (file_name)
		local export = Session:simple_export ()
		export:set_range (0, frames)
		export:set_folder (out_dir)
		export:set_name (file_name)
		if not export:set_preset (export_preset or "75969a1c-3133-4694-864b-a1fa50e43348") then fail ("no export preset " .. (export_preset or "WAV @ session-rate")) end
		if not export:check_outputs () then fail ("nothing to export") end
		if not export:run_export () then fail ("the export failed") end
		-- The file is written and closed: say so before anything is torn down.
		print ("EXPORTED " .. file_name)
		io.stdout:flush ()
	end

	-- One instance at a time: each export's plug-in takes the place of the one before, and
	-- the last stays in the session that is saved.
	local korvane
	for _, render in ipairs (renders) do
		if korvane and voice:remove_processor (korvane, nil, true) ~= 0 then fail ("could not remove the plug-in") end
		korvane = insert_plugin (render.preset)
		export_as (render.name)
	end
end

build_and_export ()
collectgarbage ()
Session:save_state ("", false, false, false, false, false)
close_session ()
print ("RENDERED")

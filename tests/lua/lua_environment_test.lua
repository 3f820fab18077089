-- The game VM's entry points: StartMain binds the ticks of the scripts' Main module and marks them
-- running; application events and bus events then reach the scripts' globals.
local check = require("check")

local lua = LuaManager.Instance
check.truthy(lua.luaEnv ~= nil, "the VM exists")
check.equal(Global.IS_INITLUA, false, "not running before StartMain")
lua:StartMain()                     -- requires Main.lua beside this file
check.equal(Global.IS_INITLUA, true, "running after StartMain")
check.truthy(MainLoaded, "Main ran")

kiln.frame(3)
check.equal(Ticks.update, 3, "Update once per frame")
check.equal(Ticks.late, 3, "LateUpdate once per frame")
check.truthy(Ticks.fixed >= 2, "FixedUpdate per physics step")
check.truthy(math.abs(Ticks.lastDelta - 1 / 60) < 1e-6, "Update gets the frame time")

Messenger.Broadcast("HostEvent", 7)
kiln.frame(1)
check.equal(Ticks.events[#Ticks.events], "HostEvent 7", "bus events reach Broadcast")

-- Guarded chunks log instead of raising; the host records what it caught.
lua:DoString("error('logged, not raised')")
lua:Require("NoSuchModule")
local caught, count = kiln.errors()
check.equal(count, 2, "errors caught by the guarded chunks")
check.truthy(caught[1]:find("logged, not raised", 1, true), "the chunk's error")
check.truthy(caught[1]:find("stack traceback", 1, true), "with its traceback")
check.truthy(caught[2]:find("module 'NoSuchModule' not found", 1, true), "the require's error")
local t = lua:GetTableByPath("TableModule")
check.equal(t.kind, "made by a function", "GetTableByPath")
check.equal(lua:GetTableByPath("NotTableModule"), nil, "a module returning no table")

-- The editor classes are there for tools; the editor VM starts empty.
check.equal(LuaUtilForHost.InitedEditor, false, "editor VM not started")
check.equal(EditorLuaVM.Instance.LuaEnv, nil, "no editor VM yet")
check.truthy(lua.luaEnv ~= nil, "the game VM is reachable")
lua.luaEnv:DoString("FromLuaEnv = true")
check.truthy(FromLuaEnv, "chunks run through the VM handle")

-- The Lua side of the binding fuzzer: calls the members of one class or namespace (fuzzUnit, made
-- by harbor_binding_fuzz) with generated arguments, as a script would. Returns the step function
-- that the host calls once a frame: step(seed, frame, calls) -> calls made.
local unit = fuzzUnit
local note = FuzzNote
local random = math.random

local members = {}
for _, member in ipairs(unit.members) do members[#members + 1] = member end
-- The registry's tables come in hash order, which changes from run to run.
table.sort(members, function(a, b)
  local ka, kb = a.display or a.event, b.display or b.event
  if ka ~= kb then return ka < kb end
  return (a.kind or "") < (b.kind or "")
end)

local mine = {}    -- objects of the unit's class (or one derived from it)
local others = {}  -- other host objects met on the way
local added = {}   -- functions added to events, to remove again
local met = setmetatable({}, { __mode = "k" })
fuzzObjectsMet = 0

local function hostClass(value)
  if type(value) ~= "userdata" then return nil end
  local shown = getmetatable(value)
  if type(shown) == "string" and shown ~= "Event" then return shown end
end

local function keep(value)
  local class = hostClass(value)
  if not class then return end
  local list = unit.classes[class] and mine or others
  if list == mine and not met[value] then
    met[value] = true
    fuzzObjectsMet = fuzzObjectsMet + 1
  end
  if #list < 32 then list[#list + 1] = value else list[random(#list)] = value end
end

local function pick(list, label)
  if #list == 0 then return nil, "nil (no " .. label .. ")" end
  local i = random(#list)
  return list[i], label .. "#" .. i .. " (" .. tostring(list[i]) .. ")"
end

local depth = 0
local callRandom  -- set below: calls a random member, from inside a callback

local functions = {
  function() return function() end, "function() end" end,
  function() return function() error("fuzz callback error") end, "a function raising an error" end,
  function() return function() return "text", 5 end, "a function returning values" end,
  function()
    return function()
      if depth < 2 then callRandom() end
    end, "a function calling a random member"
  end,
}

local long = string.rep("x", 70000)
local values = {
  function() return nil, "nil" end,
  function() return true, "true" end,
  function() return false, "false" end,
  function() return 0, "0" end,
  function() return 1, "1" end,
  function() return -1, "-1" end,
  function() return 3, "3" end,
  function() return math.maxinteger, "math.maxinteger" end,
  function() return math.mininteger, "math.mininteger" end,
  function() return 2147483647, "2147483647" end,
  function() return -2147483648, "-2147483648" end,
  function() return 0 / 0, "0/0" end,
  function() return math.huge, "math.huge" end,
  function() return -math.huge, "-math.huge" end,
  function() return 1e308, "1e308" end,
  function() return 0.5, "0.5" end,
  function() return -2.5, "-2.5" end,
  function() local n = random(-1000, 1000) return n, tostring(n) end,
  function() return "", '""' end,
  function() return "a", '"a"' end,
  function() return "123", '"123"' end,
  function() return "-1", '"-1"' end,
  function() return '{"a":[1,2,{}],"b":"x"}', "a JSON object text" end,
  function() return "[1,2,3]", "a JSON array text" end,
  function() return string.rep("[", 100000), "100000 nested JSON arrays" end,
  function() return long, "a 70000-character string" end,
  function() return "\0\255\1binary", "a binary string" end,
  function() return "%s%n%d", '"%s%n%d"' end,
  function() return "fuzz/a.txt", '"fuzz/a.txt"' end,
  function() return "http://127.0.0.1:9/fuzz", '"http://127.0.0.1:9/fuzz"' end,
  function() return {}, "{}" end,
  function() return { 1, 2, 3 }, "{1, 2, 3}" end,
  function() return { a = 1, b = "x" }, '{a = 1, b = "x"}' end,
  function() return { {}, { 1 }, { x = {} } }, "a nested table" end,
  function() local t = {} t[1] = t t.self = t return t, "a table holding itself" end,
  function() return { [-1] = 1, [math.maxinteger] = 2, [0.5] = 3 }, "a table with odd keys" end,
  function() return coroutine.create(function() end), "a coroutine" end,
  function() return io.stdout, "io.stdout" end,
  function() return json.null, "json.null" end,
  function() return unit.classTable or {}, "the class table" end,
  function() return pick(mine, "object") end,
  function() return pick(mine, "object") end,
  function() return pick(others, "other object") end,
  function() return fuzzDestroyed, "a destroyed " .. unit.name end,
  function() return fuzzDestroyedObject, "a destroyed SceneObject" end,
  function() return fuzzLive, "a live " .. unit.name end,
}

for _, make in ipairs(functions) do values[#values + 1] = make end

local function value()
  return values[random(#values)]()
end

local function selfValue()
  if #mine > 0 and random(5) > 1 then return pick(mine, "object") end
  return value()
end

-- Wrong arguments raise, as they should; a value that no Lua class carries is a binding fault.
local function invoke(description, fn, ...)
  note(description)
  local results = table.pack(pcall(fn, ...))
  if results[1] then
    for i = 2, results.n do keep(results[i]) end
  elseif tostring(results[2]):find("Failed to pass a host object to Lua", 1, true) then
    error("host object type not registered: " .. description .. ": " .. tostring(results[2]), 0)
  end
end

local function callMember(member)
  local args, labels, n = {}, {}, 0
  local function add(v, label)
    n = n + 1
    args[n], labels[n] = v, label
  end
  local kind = member.kind
  local count = member.arity
  if random(4) == 1 then count = random(0, member.arity + 2) end
  if kind == "method" or kind == "getter" or kind == "setter" then
    local self, label = selfValue()
    if kind ~= "method" and hostClass(self) and random(2) == 1 then
      -- Through the metamethods, as obj.Name and obj.Name = v.
      if kind == "getter" then
        invoke(member.display .. " read on " .. label, function() return self[member.name] end)
      else
        local v, vlabel = value()
        invoke(member.display .. " set on " .. label .. " to " .. vlabel, function() self[member.name] = v end)
      end
      return
    end
    add(self, label)
  elseif kind == "constructor" then
    add(unit.classTable, "the class table")
  end
  for _ = 1, count do add(value()) end
  invoke(member.display .. "(" .. table.concat(labels, ", ") .. ")", member.fn, table.unpack(args, 1, n))
end

local function changeEvent(member)
  local owner, label
  if unit.classTable and random(3) == 1 then
    owner, label = unit.classTable, "the class table"
  else
    owner, label = selfValue()
  end
  local name = unit.name .. "." .. member.event
  local choice = random(4)
  if choice == 1 then
    local fn = functions[random(#functions)]()
    added[#added + 1] = fn
    invoke(name .. ":Add(a function) on " .. label, function() owner[member.event]:Add(fn) end)
  elseif choice == 2 and #added > 0 then
    local fn = added[random(#added)]
    invoke(name .. ":Remove(a function) on " .. label, function() owner[member.event]:Remove(fn) end)
  else
    local v, vlabel = value()
    local method = random(2) == 1 and "Add" or "Remove"
    invoke(name .. "." .. method .. "(" .. vlabel .. ") on " .. label,
           function() return owner[member.event][method](v) end)
  end
end

local function call(member)
  if member.event then changeEvent(member) else callMember(member) end
end

callRandom = function()
  if #members == 0 then return end
  depth = depth + 1
  call(members[random(#members)])
  depth = depth - 1
end

-- Objects that only other classes make: pooled ones are lent by the network manager, and one of
-- each is given back at once, so that calls meet released objects too.
local url = "http://127.0.0.1:9/fuzz"
local function lend(create, release)
  return function(manager)
    local kept, released = create(manager), create(manager)
    release(manager, released)
    return kept, released
  end
end
local recipes = {
  ["WireKit.GeneralHttpRequest"] = lend(function(m) return m:CreateGeneralHttpRequest(url, "GET", 1000, 0) end,
                                        function(m, r) m:ReleaseGeneralHttpRequest(r) end),
  ["WireKit.ApiServerHttpRequest"] = lend(function(m) return m:CreateApiServerHttpRequest(1, 0, url, 1000, 0) end,
                                          function(m, r) m:ReleaseApiServerHttpRequest(r) end),
  ["WireKit.GeneralUdpRequest"] = lend(function(m) return m:CreateGeneralUdpRequest("127.0.0.1:9", 1000, 0) end,
                                       function(m, r) m:ReleaseGeneralUdpRequest(r) end),
  ["WireKit.ApiServerUdpRequest"] = lend(function(m) return m:CreateApiServerUdpRequest(1, "127.0.0.1:9", 1000, 0) end,
                                         function(m, r) m:ReleaseApiServerUdpRequest(r) end),
  ["WireKit.FileDownloader"] = lend(function(m) return m:CreateFileDownloader("fuzz.bin", url, 1000, 0) end,
                                    function(m, r) m:ReleaseFileDownloader(r) end),
  ["WireKit.BufferBlockReader"] = lend(function(m) return m:CreateBufferBlockReader(WireKit.BufferBlock(16)) end,
                                       function(m, r) m:ReleaseBufferBlockReader(r) end),
  ["WireKit.BufferBlockWriter"] = lend(function(m) return m:CreateBufferBlockWriter(WireKit.BufferBlock(16)) end,
                                       function(m, r) m:ReleaseBufferBlockWriter(r) end),
  Transform = function() return fuzzObject.transform end,
  -- A command of an open database, and one whose database is closed.
  ["SQLiteHelper.SQLiteCommand"] = function()
    local open, closed = SQLiteHelper.SQLiteDatabase.Create("fuzz-open.db"), SQLiteHelper.SQLiteDatabase.Create("fuzz-closed.db")
    open:Open()
    closed:Open()
    local kept, orphan = open:CreateCommand("SELECT ?"), closed:CreateCommand("SELECT 1")
    closed:Close()
    return kept, orphan, open
  end,
}

local function sortedKeys(t)
  local keys = {}
  for k in pairs(t) do keys[#keys + 1] = k end
  table.sort(keys)
  return keys
end

-- For classes that only other classes hand out: what every static getter returns and, one step
-- on, what the getters of those objects return.
local function provide()
  local found = {}
  local statics = fuzzProviders.staticGetters
  for _, display in ipairs(sortedKeys(statics)) do
    note(display .. " read (looking for objects)")
    local ok, v = pcall(statics[display])
    if ok and hostClass(v) then found[#found + 1] = v end
  end
  for _, object in ipairs(found) do
    keep(object)
    local getters = fuzzProviders.getters[hostClass(object)] or {}
    for _, display in ipairs(sortedKeys(getters)) do
      note(display .. " read on " .. tostring(object) .. " (looking for objects)")
      local ok, v = pcall(getters[display], object)
      if ok then keep(v) end
    end
  end
end

-- The objects to start from: the engine's, the recipe's, then whatever the statics and
-- constructors return, else what other classes hand out.
local function harvest()
  for _, name in ipairs({ "fuzzLive", "fuzzDestroyed", "fuzzObject", "fuzzDestroyedObject", "fuzzNetwork" }) do keep(_G[name]) end
  local recipe = recipes[unit.name]
  if recipe then
    note("(making objects of " .. unit.name .. ")")
    local made = table.pack(pcall(recipe, fuzzNetwork))
    if not made[1] then error("the recipe of " .. unit.name .. " failed: " .. tostring(made[2])) end
    for i = 2, made.n do keep(made[i]) end
  end
  for _, member in ipairs(members) do
    if member.kind == "static" or member.kind == "staticGetter" then
      invoke(member.display .. "()", member.fn)
    elseif member.kind == "constructor" then
      invoke(member.display .. "(the class table)", member.fn, unit.classTable)
    end
  end
  if #mine == 0 then provide() end
end

local calls = 0
return function(seed, frame, batch)
  if frame == 0 then
    math.randomseed(seed)
    harvest()
  end
  if #members == 0 then return batch end
  for _ = 1, batch do
    calls = calls + 1
    call(members[random(#members)])
    if calls % 200 == 0 then
      note("(a full garbage collection)")
      collectgarbage()
    end
  end
  return batch
end

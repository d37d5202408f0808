// Lua bindings of input recording and automated testing: the records, the replay input source,
// the recording module and the replay engine in "TestInput", and the automated-testing server.
#pragma once

namespace harbor::luabind {
class Environment;
}

namespace harbor::testinput {

void RegisterTestInputLua(luabind::Environment& env);
// Adds the registration to every new Lua environment and connects the replay's calls into the
// game scripts ("UpdateLog", "_SetCameraTo") to the Lua manager.
void AddTestInputLuaBindings();

}  // namespace harbor::testinput

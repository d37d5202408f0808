// The whole binding layer for .cpp files that bind host classes or call into Lua: conversions,
// class registration, host containers and calls. Native headers include environment.h instead.
#pragma once

#include "luabind/bind.h"
#include "luabind/call.h"
#include "luabind/class.h"
#include "luabind/containers.h"
#include "luabind/environment.h"
#include "luabind/ref.h"
#include "luabind/stack.h"

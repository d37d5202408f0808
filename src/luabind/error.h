// The error type of the Lua binding layer: a Lua error (compile or run time) seen from C++, with
// the Lua message and, for run-time errors, the Lua stack traceback kept apart.
#pragma once

#include <stdexcept>
#include <string>

namespace harbor::luabind {

class LuaError : public std::runtime_error {
 public:
  explicit LuaError(std::string message, std::string traceback = {})
      : std::runtime_error(traceback.empty() ? message : message + "\n" + traceback),
        m_message(std::move(message)),
        m_traceback(std::move(traceback)) {}

  // The Lua error message, e.g. `[string "Main"]:3: attempt to call a nil value (global 'Foo')`.
  const std::string& message() const { return m_message; }
  // "stack traceback:\n\t..." for errors raised while running; empty for compile errors.
  const std::string& traceback() const { return m_traceback; }

 private:
  std::string m_message;
  std::string m_traceback;
};

// The guard of callbacks from Lua: logs the failure as an error "LuaException: " + message, with
// the Lua traceback as its stack trace.
void LogLuaException(const std::exception& failure);

}  // namespace harbor::luabind

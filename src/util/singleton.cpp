/*
 * Logs a singleton message after putting the type's name in place of its required {0}.
 */
#include "util/singleton.h"

namespace harbor::util::detail {

void LogSingleton(const char* what, std::string_view typeName) {
  std::string text(what);
  text.replace(text.find("{0}"), 3, typeName);
  engine::Log::Info(text);
}

}  // namespace harbor::util::detail

// Shader state shared by every material: global keywords and global float properties, which a
// shader reads when a material does not set the same name itself. Main thread only.
#pragma once

#include <string_view>

namespace harbor::engine {

class Shader {
 public:
  static void EnableKeyword(std::string_view keyword);
  static void DisableKeyword(std::string_view keyword);
  static bool IsKeywordEnabled(std::string_view keyword);

  static void SetGlobalFloat(std::string_view property, float value);
  // 0 when the property was never set.
  static float GetGlobalFloat(std::string_view property);

  // Forgets every global keyword and float; each new engine starts so.
  static void ResetGlobals();
};

}  // namespace harbor::engine

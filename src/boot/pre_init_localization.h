// PreInitLocalization: the texts of the loading view, from small per-language JSON files in the
// packaged resources ("PreInit/Text/<file>"), since the game text tables are not loaded yet.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace harbor::boot {

class PreInitLocalization {
 public:
  // Looks the key up in lower case without surrounding blanks, and fills "{0}"-style placeholders.
  // Without a text, the normalised key is returned with each argument appended after ", ".
  static std::string GetText(const std::string& key, const std::vector<std::string>& arguments = {});
  static void LoadText();
  static void Clear();
  // The text file of a language value (ZH_CN = 0 ... IT = 10); other values read English.
  static std::string GetTextName(int language);

 private:
  static inline std::optional<std::map<std::string, std::string>> _textDic;
  static inline bool _bInited = false;
};

// Fills "{0}", "{1}", ... with the arguments; "{{" and "}}" stand for braces. Placeholders without
// an argument stay as they are.
std::string FormatPlaceholders(const std::string& format, const std::vector<std::string>& arguments);

}  // namespace harbor::boot

// GameTextModel: the translated texts of the shown language as one table from lower-case key to
// text, filled from the packaged text table and a newer cached copy, with formatted lookups.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/task.h"
#include "localization/text_format.h"
#include "localization/text_table.h"
#include "util/singleton.h"

namespace harbor::localization {

// A text file that is not a JSON object of scalar values.
class GameTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Main thread only.
class GameTextModel : public util::SingletonInSceneDontDestroy<GameTextModel> {
  HARBOR_COMPONENT(GameTextModel)
 public:
  using ResultCallback = std::function<void(bool)>;
  static inline const std::string PackagedFolder = "Assets/Text/GameText/";
  static inline const std::string CdnFolder = "Text/GameText/";
  static inline const std::string TestShowTextKey = "TestShowTextKey";

  std::unique_ptr<TextTable> m_text = std::make_unique<TextTable>();
  std::string curLoadedLocalTextFileName;

  // Task: LoadLocalTextAsync without a callback.
  engine::Task<void> Init();
  // Task: loads the packaged table of the shown language unless it was already requested; the
  // callback (may be empty) hears whether the load succeeded.
  engine::Task<void> LoadLocalTextAsync(ResultCallback callback);
  // Forgets which table was loaded and starts LoadLocalTextAsync as a task of this model.
  void ReloadLocalText(ResultCallback callback);
  std::string GetCdnTextFileKey() const;
  // Lays the cached copy over the table; true when a cached copy was read.
  bool LoadCdnText();
  // Adds the file's entries; a cached file overrides existing entries, a packaged one does not.
  // Throws GameTextError when the text is not a JSON object of scalar values.
  void LoadText(const std::optional<std::string>& text, bool bCdnText, const std::string& textPath);
  void Clear();
  bool HasText(const std::string& key) const;
  // The text of the key (case and surrounding blanks ignored), formatted when arguments are
  // given; the normalised key when there is no text. Throws TextFormatError.
  std::string GetText(const std::string& key, const std::vector<FormatArgument>& arguments = {}) const;
  std::string GetText(const std::string& key, const std::vector<std::string>& arguments) const;

  // Lower case (ASCII) without leading and trailing white space.
  static std::string NormaliseKey(std::string_view key);
};

}  // namespace harbor::localization

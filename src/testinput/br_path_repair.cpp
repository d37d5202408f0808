// Repair of scene paths that changed since a recording: similarity of two paths by their
// segments, a quick search by the path's tail and a deep search below the part that still exists.
#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <type_traits>

#include "engine/scene_object.h"
#include "testinput/br_input_manager.h"
#include "testinput/scene_path.h"

namespace harbor::testinput {
namespace {

// The result is never empty: "/A/B" gives "", "A", "B", and an empty path gives one empty segment.
// For the last segment slash is npos, and substr clamps the oversized count to the end of the
// text.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    segments.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) return segments;
    start = slash + 1;
  }
}

std::string Lower(std::string text) {
  // The unsigned char parameter matters: tolower is undefined for negative char values, as in
  // non-ASCII names.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool ContainsIgnoringCase(const std::string& text, const std::string& part) {
  return Lower(text).find(Lower(part)) != std::string::npos;
}

bool HasDigit(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

using NameIndex = std::map<std::string, std::vector<std::string>>;

// Full paths of `root`'s active descendants by lower-case name, breadth first, children in order.
void IndexDescendants(engine::SceneObject& root, NameIndex& index) {
  std::deque<engine::SceneObject*> queue{&root};
  while (!queue.empty()) {
    engine::Transform& t = queue.front()->transform();
    queue.pop_front();
    for (int i = 0; i < t.childCount(); ++i) {
      engine::SceneObject& child = t.GetChild(i).sceneObject();
      // Skipping an inactive child also leaves out everything below it, because it never enters
      // the queue.
      if (!child.activeInHierarchy()) continue;
      index[Lower(child.name())].push_back(GetSceneObjectPath(&child));
      queue.push_back(&child);
    }
  }
}

}  // namespace

// Counts how many segments of path also occur in correctPath, each occurrence used once and order
// ignored. "/A/B/C" against "/A/X/B/C" scores 4 of 4, as the leading empty segment counts and
// extra segments cost nothing; against "/A/B/D" it scores 3 of 4. Below PATH_MATCHED_LIMIT the
// result is false or 0.
template <typename T>
T BRInputManager::ComparePath(const std::string& path, const std::string& correctPath) const {
  if (correctPath.empty()) return T{};
  std::map<std::string, int> available;
  for (const std::string& segment : Split(correctPath)) ++available[segment];
  const std::vector<std::string> segments = Split(path);
  int matches = 0;
  for (const std::string& segment : segments) {
    if (int& left = available[segment]; left > 0) {
      --left;
      ++matches;
    } else if (HasDigit(segment)) {
      return T{};  // a numbered node must match: "Item3" is not "Item4"
    }
  }
  const float ratio = static_cast<float>(matches) / static_cast<float>(segments.size());
  if (ratio < PATH_MATCHED_LIMIT) return T{};
  if constexpr (std::is_same_v<T, bool>)
    return true;
  else
    return ratio;
}

// The template's body is in this file, so callers elsewhere link against these two instantiations.
template bool BRInputManager::ComparePath<bool>(const std::string&, const std::string&) const;
template float BRInputManager::ComparePath<float>(const std::string&, const std::string&) const;

std::string BRInputManager::TryToGetCorrectPath(const std::string& path) {
  if (path.empty()) return {};
  // Drops the leading slash, then one segment per round: "/A/B/C" is looked up as "A/B/C", "B/C"
  // and "C".
  std::string rest = path.substr(1);
  engine::SceneObject* found = FindSceneObject(rest);
  while (!found && rest.find('/') != std::string::npos) {
    rest = rest.substr(rest.find('/') + 1);
    found = FindSceneObject(rest);
  }
  if (found) {
    const std::string full = GetSceneObjectPath(found);
    // A short tail can hit an unrelated object, so the full path found must still resemble the one
    // asked for.
    if (ComparePath<bool>(path, full)) return full;
  }
  const std::string deep = TryToGetCorrectPathHard(path);
  return ComparePath<bool>(path, deep) ? deep : std::string();
}

std::string BRInputManager::TryToGetCorrectPathHard(const std::string& path) {
  const std::vector<std::string> s = Split(path);
  const std::size_t m = s.size();
  std::string prefix;
  // Segment 0 is the empty text before the leading slash. If "/A" exists but "/A/B" does not, the
  // loop stops with k at 2 and prefix "/A".
  std::size_t k = 1;
  while (k < m && FindSceneObject(prefix + "/" + s[k])) prefix += "/" + s[k++];
  if (prefix.empty()) return {};

  NameIndex index;
  // IndexDescendants leaves out its root, so the prefix is entered here under its own name.
  index[Lower(s[k - 1])].push_back(prefix);
  IndexDescendants(*FindSceneObject(prefix), index);

  std::string result = prefix;
  for (std::size_t j = k; j < m; ++j) {
    if (!index.contains(Lower(s[j]))) continue;
    // Segments naming a window or view are not weighed against being skipped.
    const bool tag = !ContainsIgnoringCase(s[j], "window") && !ContainsIgnoringCase(s[j], "view");
    result = isNodeKept(path, j, s, index, result, tag);
  }
  return result;
}

// Decides whether following segment i beats skipping it. found becomes the last match along the
// remaining segments, while current takes only the first step beyond correctPath; the scores of
// found and the skipping alternative decide, and a tie keeps correctPath. For "/Canvas/Old/Button"
// with "/Canvas/New/Button" in the scene, found scores 3 of 4 against 2 of 4 for staying at
// "/Canvas", so the button wins if 0.75 reaches the limit.
std::string BRInputManager::isNodeKept(const std::string& path, std::size_t i, const std::vector<std::string>& s,
                                       const NameIndex& index, const std::string& correctPath, bool tag) const {
  const std::string alternative = tag ? isNodeKept(path, i + 1, s, index, correctPath, false) : std::string();
  std::string found;
  std::string current = correctPath;
  for (std::size_t q = i; q < s.size(); ++q) {
    auto entries = index.find(Lower(s[q]));
    if (entries == index.end()) continue;
    for (const std::string& entry : entries->second)
      if (ContainsIgnoringCase(entry, current)) {
        found = entry;
        if (current == correctPath) current = entry;
        break;
      }
  }
  return ComparePath<float>(path, alternative) >= ComparePath<float>(path, found) ? correctPath : current;
}

}  // namespace harbor::testinput

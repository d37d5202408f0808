/*
 * Holds mesh arrays and keeps the bounds in step with the vertices. Triangle indices are checked
 * against the vertices present at that moment, so vertices must be set before the triangles that
 * use them. The span setters copy, while the rvalue setters swap storage with the caller.
 */
#include "engine/mesh.h"

#include <algorithm>
#include <limits>

#include "engine/log.h"

namespace harbor::engine {

// Goes through the corners because centre and extents both shift: x from 0 to 2 grown to 5 gives
// centre 2.5, extent 2.5. A default box is a point at the origin, so the origin stays inside.
void Bounds::Encapsulate(Vec3 point) {
  Vec3 lo = min(), hi = max();
  lo = {std::min(lo.x, point.x), std::min(lo.y, point.y), std::min(lo.z, point.z)};
  hi = {std::max(hi.x, point.x), std::max(hi.y, point.y), std::max(hi.z, point.z)};
  *this = FromMinMax(lo, hi);
}

void Mesh::Clear() {
  m_vertices.clear();
  m_uv.clear();
  // Empties each list but keeps the sub-mesh count, so subMeshCount() does not fall.
  for (auto& submesh : m_submeshes) submesh.clear();
  m_bounds = {};
  m_readable = true;
}

void Mesh::SetVertices(std::span<const Vec3> vertices) {
  m_vertices.assign(vertices.begin(), vertices.end());
  RecalculateBounds();
}

void Mesh::SetUVs(int channel, std::span<const Vec2> uvs) {
  if (channel == 0) m_uv.assign(uvs.begin(), uvs.end());
}

void Mesh::SetVertices(std::vector<Vec3>&& vertices, const Bounds* knownBounds) {
  m_vertices.swap(vertices);
  if (knownBounds)
    m_bounds = *knownBounds;
  else
    RecalculateBounds();
}

void Mesh::SetUVs(int channel, std::vector<Vec2>&& uvs) {
  if (channel == 0) m_uv.swap(uvs);
}

// With 4 vertices the limit is 4: index 3 passes, 4 is logged and refused. An empty list passes
// even without vertices, which lets a caller empty a sub-mesh.
bool Mesh::CheckIndices(int highest, std::size_t count) {
  const int limit = static_cast<int>(std::min(m_vertices.size(), kMaxVertices));
  if (count == 0 || highest < limit) return true;
  Log::Error("Failed to set triangles of mesh '" + name + "': index " + std::to_string(highest) +
             " is outside the " + std::to_string(limit) + " addressable vertices.");
  return false;
}

bool Mesh::SetTriangles(std::span<const int> indices, int submesh) {
  if (submesh < 0) return false;
  int highest = 0;
  // A negative index counts as the largest int, so the one upper-limit check refuses it too,
  // before anything is narrowed to 16 bits.
  for (int index : indices) highest = std::max(highest, index < 0 ? std::numeric_limits<int>::max() : index);
  if (!CheckIndices(highest, indices.size())) return false;
  if (static_cast<std::size_t>(submesh) >= m_submeshes.size()) m_submeshes.resize(submesh + 1);
  auto& target = m_submeshes[submesh];
  target.resize(indices.size());
  std::transform(indices.begin(), indices.end(), target.begin(),
                 [](int i) { return static_cast<std::uint16_t>(i); });
  return true;
}

bool Mesh::SetTriangles(std::vector<std::uint16_t>&& indices, int submesh, std::optional<std::uint16_t> knownHighest) {
  if (submesh < 0) return false;
  // A given highest index is taken as it stands; one that is too low lets out-of-range indices
  // through.
  std::uint16_t highest = knownHighest.value_or(0);
  if (!knownHighest)
    for (std::uint16_t index : indices) highest = std::max(highest, index);
  if (!CheckIndices(highest, indices.size())) return false;
  if (static_cast<std::size_t>(submesh) >= m_submeshes.size()) m_submeshes.resize(submesh + 1);
  m_submeshes[submesh].swap(indices);
  return true;
}

void Mesh::UploadMeshData(bool markNoLongerReadable) {
  if (!markNoLongerReadable) return;
  m_readable = false;
  m_vertices.clear();
  m_uv.clear();
  // The bounds are left as they were, so they remain usable after the arrays are emptied.
  for (auto& submesh : m_submeshes) submesh.clear();
}

void Mesh::RecalculateBounds() {
  if (m_vertices.empty()) {
    m_bounds = {};
    return;
  }
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Starting inverted makes the first vertex replace both corners.
  Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
  for (const Vec3& v : m_vertices) {
    lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
    hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
  }
  m_bounds = Bounds::FromMinMax(lo, hi);
}

std::span<const std::uint16_t> Mesh::triangles(int submesh) const {
  if (submesh < 0 || static_cast<std::size_t>(submesh) >= m_submeshes.size()) return {};
  return m_submeshes[submesh];
}

}  // namespace harbor::engine

// Meshes as data: vertices, one UV channel, triangle lists with 16-bit indices per sub-mesh, and
// axis-aligned bounds. Arrays keep their capacity across Clear, so rebuilding a mesh allocates nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/math.h"

namespace harbor::engine {

// Axis-aligned box given by its centre and half size.
struct Bounds {
  Vec3 center;
  Vec3 extents;

  Vec3 min() const { return center - extents; }
  Vec3 max() const { return center + extents; }
  Vec3 size() const { return extents * 2; }
  static Bounds FromMinMax(Vec3 lo, Vec3 hi) { return {(lo + hi) * 0.5f, (hi - lo) * 0.5f}; }
  // Grows the box to hold `point`.
  void Encapsulate(Vec3 point);
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

class Mesh {
 public:
  // The largest vertex count 16-bit indices can address.
  static constexpr std::size_t kMaxVertices = 65536;

  std::string name;

  // Empties vertices, UVs and triangles (capacity stays).
  void Clear();
  // Setting vertices recomputes the bounds.
  void SetVertices(std::span<const Vec3> vertices);
  // Take the list's contents without copying; the list gets the mesh's previous array back (its
  // contents unspecified), so that a reused list keeps its storage. A caller that knows the bounds
  // passes them instead of a recomputation.
  void SetVertices(std::vector<Vec3>&& vertices, const Bounds* knownBounds = nullptr);
  // Only channel 0 is kept; other channels are ignored.
  void SetUVs(int channel, std::span<const Vec2> uvs);
  void SetUVs(int channel, std::vector<Vec2>&& uvs);
  // False (mesh unchanged, logged) when an index is negative, beyond the vertices or beyond 16 bits.
  bool SetTriangles(std::span<const int> indices, int submesh);
  // A caller that knows its highest index passes it, saving the scan for it.
  bool SetTriangles(std::vector<std::uint16_t>&& indices, int submesh, std::optional<std::uint16_t> knownHighest = {});
  // With `markNoLongerReadable` the arrays are dropped, as after a GPU upload.
  void UploadMeshData(bool markNoLongerReadable);
  void RecalculateBounds();

  const std::vector<Vec3>& vertices() const { return m_vertices; }
  const std::vector<Vec2>& uv() const { return m_uv; }
  // Empty for a sub-mesh that was never set.
  std::span<const std::uint16_t> triangles(int submesh = 0) const;
  int subMeshCount() const { return static_cast<int>(m_submeshes.size()); }
  int vertexCount() const { return static_cast<int>(m_vertices.size()); }
  const Bounds& bounds() const { return m_bounds; }
  bool isReadable() const { return m_readable; }

 private:
  bool CheckIndices(int highest, std::size_t count);

  std::vector<Vec3> m_vertices;
  std::vector<Vec2> m_uv;
  std::vector<std::vector<std::uint16_t>> m_submeshes;
  Bounds m_bounds;
  bool m_readable = true;
};

}  // namespace harbor::engine

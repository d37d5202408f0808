// Command buffers as data: named lists of render commands (temporary targets, copies through a
// material) recorded once and attached to a camera at a point of its rendering.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace harbor::engine {

class Material;

enum class CameraEvent { BeforeImageEffects, AfterImageEffects };

// A render target of a command: the camera's active target, or a temporary one by id.
struct RenderTargetIdentifier {
  int temporaryId = -1;  // -1: the camera's currently active target
  friend bool operator==(RenderTargetIdentifier, RenderTargetIdentifier) = default;
};

struct RenderCommand {
  enum class Kind { GetTemporaryRT, Blit };
  Kind kind = Kind::Blit;
  int temporaryId = -1;       // GetTemporaryRT: the id it names
  int width = 0, height = 0;  // GetTemporaryRT: pixels
  int depth = 0;
  RenderTargetIdentifier source;  // Blit
  RenderTargetIdentifier destination;
  std::shared_ptr<const Material> material;  // Blit: null copies unchanged
};

class CommandBuffer {
 public:
  std::string name;

  void GetTemporaryRT(int id, int width, int height, int depth);
  void Blit(RenderTargetIdentifier source, RenderTargetIdentifier destination,
            std::shared_ptr<const Material> material = nullptr);
  const std::vector<RenderCommand>& commands() const { return m_commands; }

 private:
  std::vector<RenderCommand> m_commands;
};

}  // namespace harbor::engine

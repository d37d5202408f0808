/*
 * Records render commands by appending one filled-in RenderCommand per call, so the list keeps the
 * order of the calls; nothing is rendered here.
 */
#include "engine/command_buffer.h"

namespace harbor::engine {

void CommandBuffer::GetTemporaryRT(int id, int width, int height, int depth) {
  RenderCommand command;
  command.kind = RenderCommand::Kind::GetTemporaryRT;
  command.temporaryId = id;
  command.width = width;
  command.height = height;
  command.depth = depth;
  m_commands.push_back(std::move(command));
}

void CommandBuffer::Blit(RenderTargetIdentifier source, RenderTargetIdentifier destination,
                         std::shared_ptr<const Material> material) {
  RenderCommand command;
  // Fields of the other kind, such as temporaryId and the sizes, keep their defaults.
  command.kind = RenderCommand::Kind::Blit;
  command.source = source;
  command.destination = destination;
  command.material = std::move(material);
  m_commands.push_back(std::move(command));
}

}  // namespace harbor::engine

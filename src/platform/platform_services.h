// The end of a run's platform services: destroys every plain service instance (the components
// go with their scene objects), so the next run or test starts afresh. Main thread.
#pragma once

namespace harbor::platform {

void DestroyPlatformServices();

}  // namespace harbor::platform

// The boot states shown on the loading view, in the order the boot path walks them.
#pragma once

#include <string_view>

namespace harbor::boot {

enum class PreInitState : int {
  None = 0,
  BeginInit = 1,
  CheckGrayRelease = 2,
  CheckUpdate = 3,
  DownLoadUpdate = 4,
  HotfixFinish = 5,
  SwitchScene = 6,
};

std::string_view PreInitStateName(PreInitState state);

}  // namespace harbor::boot

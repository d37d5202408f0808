/*
 * Holds the one shared service set, created empty on the first Get.
 */
#include "boot/boot_services.h"

namespace harbor::boot {

BootServices& BootServices::Get() {
  static BootServices services;
  return services;
}

}  // namespace harbor::boot

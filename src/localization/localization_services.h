// Plugs localisation into the boot flow: the language and text steps, the language update of the
// localisation restart, the stored language and title logo for the loading view, and game texts
// for the boot screens; the current language for the customer-support bridge.
#pragma once

namespace harbor::boot {
struct BootServices;
}

namespace harbor::localization {

// The entries act on the models placed in the boot scene and do nothing without them.
void InstallLocalizationServices(boot::BootServices& services);

}  // namespace harbor::localization

// Helpers of the Android service bridges: calls into the Java SDK that log a failure instead of
// throwing, proxies that implement an SDK interface by name, and typed reads of callback arguments.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "sdk/java_bridge.h"

namespace harbor::platform {

// Calls `method` on `object` (a Java object, or a class for static methods). A missing object, a
// Java exception or a result of another type is logged under `tag` and gives `fallback`.
sdk::JavaValue CallJava(const std::shared_ptr<sdk::JavaObject>& object, const std::string& tag, const std::string& method,
                        const sdk::JavaArgs& args = {});
template <typename R>
R CallJavaAs(const std::shared_ptr<sdk::JavaObject>& object, const std::string& tag, const std::string& method,
             const sdk::JavaArgs& args, R fallback) {
  sdk::JavaValue value = CallJava(object, tag, method, args);
  if (const R* typed = std::get_if<R>(&value)) return *typed;
  return fallback;
}

// `new className(args)`, or null with the failure logged under `tag`.
std::shared_ptr<sdk::JavaObject> NewJavaObject(const std::string& className, const std::string& tag, const sdk::JavaArgs& args);
// A class object by name, or null with the failure logged under `tag`.
std::shared_ptr<sdk::JavaClass> FindJavaClass(const std::string& className, const std::string& tag);

using ProxyMethod = std::function<void(const sdk::JavaArgs&)>;
// A proxy implementing `interfaceName`; its methods run on the platform's threads.
std::shared_ptr<sdk::JavaProxy> MakeProxy(const std::string& interfaceName,
                                          std::initializer_list<std::pair<const char*, ProxyMethod>> methods);

// Callback arguments as the SDK passed them; a missing or mistyped one reads as empty / 0 / false.
std::string ArgText(const sdk::JavaArgs& args, std::size_t index);
bool ArgBool(const sdk::JavaArgs& args, std::size_t index);
long long ArgInt(const sdk::JavaArgs& args, std::size_t index);
double ArgDouble(const sdk::JavaArgs& args, std::size_t index);

}  // namespace harbor::platform

/*
 * Wraps the Java bridge so that service code gets default values instead of exceptions. Outgoing
 * calls and lookups catch and log failures, and the argument readers tolerate short or differently
 * typed lists, since callback arguments come from Java.
 */
#include "platform/java_call.h"

#include "engine/log.h"

namespace harbor::platform {
namespace {

void LogFailure(const std::string& tag, const std::string& what, const std::string& reason) {
  engine::Log::Error(tag + " Failed to call '" + what + "': " + reason + ".");
}

}  // namespace

sdk::JavaValue CallJava(const std::shared_ptr<sdk::JavaObject>& object, const std::string& tag, const std::string& method,
                        const sdk::JavaArgs& args) {
  // Null is an expected input: NewJavaObject and FindJavaClass return it on failure, and bridges
  // pass their results on unchecked.
  if (!object) {
    LogFailure(tag, method, "no Java object");
    return {};
  }
  try {
    return object->Call(method, args);
  } catch (const std::exception& e) {
    LogFailure(tag, object->className() + "." + method, e.what());
    return {};
  }
}

std::shared_ptr<sdk::JavaObject> NewJavaObject(const std::string& className, const std::string& tag, const sdk::JavaArgs& args) {
  try {
    return sdk::JavaBridge::Instance().NewObject(className, args);
  } catch (const std::exception& e) {
    LogFailure(tag, "new " + className, e.what());
    return nullptr;
  }
}

std::shared_ptr<sdk::JavaClass> FindJavaClass(const std::string& className, const std::string& tag) {
  try {
    return sdk::JavaBridge::Instance().FindClass(className);
  } catch (const std::exception& e) {
    LogFailure(tag, className, e.what());
    return nullptr;
  }
}

std::shared_ptr<sdk::JavaProxy> MakeProxy(const std::string& interfaceName,
                                          std::initializer_list<std::pair<const char*, ProxyMethod>> methods) {
  auto proxy = std::make_shared<sdk::JavaProxy>(interfaceName);
  // Each handler is copied into its lambda because the initializer list does not outlive the call
  // to MakeProxy, while the proxy's methods run later.
  for (const auto& [name, body] : methods)
    proxy->SetMethod(name, [body = body](const sdk::JavaArgs& args) {
      body(args);
      // The handlers return nothing, so Java gets a default value back.
      return sdk::JavaValue();
    });
  return proxy;
}

std::string ArgText(const sdk::JavaArgs& args, std::size_t index) {
  const auto* text = index < args.size() ? std::get_if<std::string>(&args[index]) : nullptr;
  return text ? *text : std::string();
}

bool ArgBool(const sdk::JavaArgs& args, std::size_t index) {
  // get_if needs the exact type, so an int 1 reads as false.
  const auto* value = index < args.size() ? std::get_if<bool>(&args[index]) : nullptr;
  return value && *value;
}

long long ArgInt(const sdk::JavaArgs& args, std::size_t index) {
  if (index >= args.size()) return 0;
  // Either integer type is accepted; a double or a text gives 0.
  if (const auto* i = std::get_if<int>(&args[index])) return *i;
  if (const auto* l = std::get_if<long long>(&args[index])) return *l;
  return 0;
}

double ArgDouble(const sdk::JavaArgs& args, std::size_t index) {
  if (index >= args.size()) return 0;
  if (const auto* d = std::get_if<double>(&args[index])) return *d;
  // Whole numbers may arrive as integers: an int 5 gives 5.0, while a text falls through ArgInt to
  // 0.
  return static_cast<double>(ArgInt(args, index));
}

}  // namespace harbor::platform

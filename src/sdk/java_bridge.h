// A stand-in for the phone's Java bridge: classes looked up by name, static and object methods
// called by name with typed arguments. Simulated services register their classes here.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace harbor::sdk {

class JavaObject;

using JavaValue = std::variant<std::monostate, bool, int, long long, double, std::string, std::shared_ptr<JavaObject>>;
using JavaArgs = std::vector<JavaValue>;
using JavaMethod = std::function<JavaValue(const JavaArgs&)>;

// Raised for a missing class or method, or a result of the wrong type, as the real bridge does.
class JavaException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Converts a bridge result to T, throwing JavaException when it has another type.
template <typename T>
T JavaCast(const JavaValue& value, const std::string& what) {
  if (const T* typed = std::get_if<T>(&value)) return *typed;
  throw JavaException("Failed to read result of '" + what + "': wrong type.");
}

class JavaObject {
 public:
  explicit JavaObject(std::string className) : m_className(std::move(className)) {}
  virtual ~JavaObject() = default;
  const std::string& className() const { return m_className; }

  void SetMethod(const std::string& name, JavaMethod method);
  JavaValue Call(const std::string& method, const JavaArgs& args = {}) const;
  template <typename R>
  R Call(const std::string& method, const JavaArgs& args = {}) const {
    return JavaCast<R>(Call(method, args), m_className + "." + method);
  }
  bool HasMethod(const std::string& name) const;

 private:
  std::string m_className;
  mutable std::mutex m_lock;  // methods may be called from platform threads
  std::map<std::string, JavaMethod> m_methods;
};

// A class's static methods are the methods of its class object; a class that can be made with
// `new` has a constructor.
class JavaClass : public JavaObject {
 public:
  using Constructor = std::function<std::shared_ptr<JavaObject>(const JavaArgs&)>;
  using JavaObject::JavaObject;

  void SetConstructor(Constructor constructor);
  // Throws JavaException when the class has no constructor.
  std::shared_ptr<JavaObject> New(const JavaArgs& args) const;

 private:
  mutable std::mutex m_constructorLock;
  Constructor m_constructor;
};

// An object made on the native side that implements a Java interface by name: the native bridge
// sets its methods, the platform SDK calls them on its own threads.
class JavaProxy : public JavaObject {
 public:
  explicit JavaProxy(std::string interfaceName) : JavaObject(std::move(interfaceName)) {}
  const std::string& interfaceName() const { return className(); }
};

class JavaBridge {
 public:
  static JavaBridge& Instance();

  void RegisterClass(std::shared_ptr<JavaClass> javaClass);
  // Throws JavaException for an unknown class name.
  std::shared_ptr<JavaClass> FindClass(const std::string& name) const;
  // `new name(args)`; throws JavaException for an unknown class or one without a constructor.
  std::shared_ptr<JavaObject> NewObject(const std::string& name, const JavaArgs& args) const;
  void SetCurrentActivity(std::shared_ptr<JavaObject> activity);
  std::shared_ptr<JavaObject> currentActivity() const;
  // Drops every class and the activity (between tests, and when a run ends).
  void Reset();

 private:
  mutable std::mutex m_lock;
  std::map<std::string, std::shared_ptr<JavaClass>> m_classes;
  std::shared_ptr<JavaObject> m_activity;
};

}  // namespace harbor::sdk

/*
 * Keeps Java classes, their methods and constructors as std::function values and runs them by
 * name. JavaBridge holds the process-wide class table and the current activity; NewObject goes
 * through FindClass to JavaClass::New, which runs the constructor. Shared state is read and
 * changed under a mutex, but a stored function runs only after the mutex is released. A failed
 * lookup throws JavaException with a Java-style error name.
 */
#include "sdk/java_bridge.h"

namespace harbor::sdk {

void JavaObject::SetMethod(const std::string& name, JavaMethod method) {
  std::lock_guard lock(m_lock);
  m_methods[name] = std::move(method);
}

JavaValue JavaObject::Call(const std::string& method, const JavaArgs& args) const {
  JavaMethod body;
  {
    // The body is copied out so that it runs unlocked: m_lock is not recursive, and a body may
    // call or replace methods of this same object.
    std::lock_guard lock(m_lock);
    auto it = m_methods.find(method);
    if (it == m_methods.end()) throw JavaException("java.lang.NoSuchMethodError: " + m_className + "." + method);
    body = it->second;
  }
  return body(args);
}

bool JavaObject::HasMethod(const std::string& name) const {
  std::lock_guard lock(m_lock);
  return m_methods.contains(name);
}

void JavaClass::SetConstructor(Constructor constructor) {
  std::lock_guard lock(m_constructorLock);
  m_constructor = std::move(constructor);
}

std::shared_ptr<JavaObject> JavaClass::New(const JavaArgs& args) const {
  Constructor constructor;
  {
    std::lock_guard lock(m_constructorLock);
    constructor = m_constructor;
  }
  if (!constructor) throw JavaException("java.lang.InstantiationException: " + className());
  return constructor(args);
}

JavaBridge& JavaBridge::Instance() {
  static JavaBridge bridge;
  return bridge;
}

void JavaBridge::RegisterClass(std::shared_ptr<JavaClass> javaClass) {
  std::lock_guard lock(m_lock);
  // std::move is only a cast, so className() is read before the assignment empties the pointer. A
  // class of the same name is replaced.
  m_classes[javaClass->className()] = std::move(javaClass);
}

std::shared_ptr<JavaClass> JavaBridge::FindClass(const std::string& name) const {
  std::lock_guard lock(m_lock);
  auto it = m_classes.find(name);
  if (it == m_classes.end()) throw JavaException("java.lang.ClassNotFoundException: " + name);
  return it->second;
}

std::shared_ptr<JavaObject> JavaBridge::NewObject(const std::string& name, const JavaArgs& args) const {
  return FindClass(name)->New(args);
}

void JavaBridge::SetCurrentActivity(std::shared_ptr<JavaObject> activity) {
  std::lock_guard lock(m_lock);
  m_activity = std::move(activity);
}

std::shared_ptr<JavaObject> JavaBridge::currentActivity() const {
  std::lock_guard lock(m_lock);
  return m_activity;
}

void JavaBridge::Reset() {
  std::lock_guard lock(m_lock);
  m_classes.clear();
  m_activity.reset();
}

}  // namespace harbor::sdk

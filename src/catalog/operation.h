// Operation handles of the content catalog system: status, progress, download status, result and
// an error chain that carries the web request's result. Main thread only; awaitable in tasks.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/task.h"
#include "engine/web_request.h"

namespace harbor::catalog {

enum class AsyncOperationStatus { None, Succeeded, Failed };

struct DownloadStatus {
  long long totalBytes = 0;
  long long downloadedBytes = 0;
  bool isDone = false;
  // downloaded / total, 0 while the total is 0 (or 1 once done).
  float Percent() const;
};

// What a web request ended with, kept for error reports.
struct WebRequestInfo {
  std::string url;
  engine::WebRequestResult result = engine::WebRequestResult::InProgress;
  long responseCode = 0;
  std::string error;
  std::string ToString() const;  // "<error>, url <url>, code <code>"
};

// One link of an error chain. `remoteProvider` marks a failure to fetch something remote; it
// carries the web request's result when a request was made.
struct OperationError {
  std::string message;
  bool remoteProvider = false;
  std::optional<WebRequestInfo> webRequestResult;
  std::shared_ptr<const OperationError> inner;

  static std::shared_ptr<const OperationError> Make(std::string message,
                                                    std::shared_ptr<const OperationError> inner = nullptr);
  static std::shared_ptr<const OperationError> Remote(std::string message, std::optional<WebRequestInfo> request,
                                                      std::shared_ptr<const OperationError> inner = nullptr);
  // The messages of the chain joined with " -> ".
  std::string ToString() const;
};

class OperationBase : public std::enable_shared_from_this<OperationBase> {
 public:
  virtual ~OperationBase() = default;

  AsyncOperationStatus status() const { return m_status; }
  bool isDone() const { return m_done; }
  const std::shared_ptr<const OperationError>& error() const { return m_error; }
  float percentComplete() const;
  DownloadStatus downloadStatus() const;

  // Producer side.
  void SetDownloadStatusSource(std::function<DownloadStatus()> source) { m_downloadSource = std::move(source); }
  void SetProgressSource(std::function<float()> source) { m_progressSource = std::move(source); }
  // What releasing the handle undoes (an asset's reference, say); runs once.
  void SetReleaseAction(std::function<void()> action) { m_releaseAction = std::move(action); }
  void Succeed();
  void Fail(std::shared_ptr<const OperationError> error);

  void Release();
  bool released() const { return m_released; }

 private:
  AsyncOperationStatus m_status = AsyncOperationStatus::None;
  bool m_done = false;
  bool m_released = false;
  std::shared_ptr<const OperationError> m_error;
  std::function<DownloadStatus()> m_downloadSource;
  std::function<float()> m_progressSource;
  std::function<void()> m_releaseAction;
  DownloadStatus m_finalDownload;
};

template <typename T>
class Operation : public OperationBase {
 public:
  T result{};
};

template <>
class Operation<void> : public OperationBase {};

// A copyable handle to an operation. Release undoes what the operation holds (once, for all
// copies) and empties this handle.
template <typename T>
class AsyncOperationHandle {
 public:
  AsyncOperationHandle() = default;
  explicit AsyncOperationHandle(std::shared_ptr<Operation<T>> operation) : m_operation(std::move(operation)) {}
  // A handle to an operation that failed at once.
  static AsyncOperationHandle Failed(std::shared_ptr<const OperationError> error) {
    auto operation = std::make_shared<Operation<T>>();
    operation->Fail(std::move(error));
    return AsyncOperationHandle(std::move(operation));
  }

  bool IsValid() const { return m_operation && !m_operation->released(); }
  AsyncOperationStatus status() const { return m_operation ? m_operation->status() : AsyncOperationStatus::None; }
  bool isDone() const { return !m_operation || m_operation->isDone(); }
  bool succeeded() const { return status() == AsyncOperationStatus::Succeeded; }
  float percentComplete() const { return m_operation ? m_operation->percentComplete() : 0.0f; }
  DownloadStatus downloadStatus() const { return m_operation ? m_operation->downloadStatus() : DownloadStatus{}; }
  std::shared_ptr<const OperationError> operationException() const {
    return m_operation ? m_operation->error() : nullptr;
  }
  template <typename U = T>
    requires(!std::is_void_v<U>)
  const U& result() const {
    static const U none{};
    return m_operation ? m_operation->result : none;
  }
  void Release() {
    if (m_operation) m_operation->Release();
    m_operation.reset();
  }
  const std::shared_ptr<Operation<T>>& operation() const { return m_operation; }

  // `co_await handle` waits until the operation is done; a done one costs no frame. The awaiter
  // holds a plain pointer (g++ 12 may destroy co_await temporaries twice); the awaiting task
  // holds the handle.
  struct Awaiter {
    const OperationBase* operation;
    bool await_ready() const noexcept { return !operation || operation->isDone(); }
    template <engine::detail::TaskPromise P>
    void await_suspend(std::coroutine_handle<P> h) const {
      engine::WaitUntil done([op = operation->shared_from_this()] { return op->isDone(); });
      done.Suspend(*h.promise().root, h);
    }
    void await_resume() const noexcept {}
  };
  Awaiter operator co_await() const& noexcept { return Awaiter{m_operation.get()}; }

 private:
  std::shared_ptr<Operation<T>> m_operation;
};

template <typename T>
std::pair<AsyncOperationHandle<T>, std::shared_ptr<Operation<T>>> MakeOperation() {
  auto operation = std::make_shared<Operation<T>>();
  return {AsyncOperationHandle<T>(operation), operation};
}

}  // namespace harbor::catalog

/*
 * Keeps the outcome, progress and error chain of an asynchronous operation. While it runs,
 * progress and byte counts are pulled from callbacks set by the producer; Succeed or Fail takes a
 * last byte reading, drops those callbacks and fixes the outcome, and later calls to either change
 * nothing. Release is independent of completion and runs the release action at most once.
 */
#include "catalog/operation.h"

namespace harbor::catalog {

float DownloadStatus::Percent() const {
  if (isDone) return 1.0f;
  // Dividing as doubles keeps large byte counts precise before narrowing: 512 of 2048 bytes gives
  // 0.25.
  return totalBytes > 0 ? static_cast<float>(static_cast<double>(downloadedBytes) / static_cast<double>(totalBytes))
                        : 0.0f;
}

std::string WebRequestInfo::ToString() const {
  return error + ", url " + url + ", code " + std::to_string(responseCode);
}

std::shared_ptr<const OperationError> OperationError::Make(std::string message,
                                                           std::shared_ptr<const OperationError> inner) {
  auto error = std::make_shared<OperationError>();
  error->message = std::move(message);
  error->inner = std::move(inner);
  return error;
}

std::shared_ptr<const OperationError> OperationError::Remote(std::string message, std::optional<WebRequestInfo> request,
                                                             std::shared_ptr<const OperationError> inner) {
  auto error = std::make_shared<OperationError>();
  error->message = std::move(message);
  error->remoteProvider = true;
  error->webRequestResult = std::move(request);
  error->inner = std::move(inner);
  return error;
}

std::string OperationError::ToString() const {
  std::string out = message;
  for (const OperationError* e = inner.get(); e; e = e->inner.get()) out += " -> " + e->message;
  return out;
}

float OperationBase::percentComplete() const {
  if (m_done) return 1.0f;
  if (m_progressSource) return m_progressSource();
  return downloadStatus().Percent();
}

DownloadStatus OperationBase::downloadStatus() const {
  if (m_done) return m_finalDownload;
  return m_downloadSource ? m_downloadSource() : DownloadStatus{};
}

void OperationBase::Succeed() {
  if (m_done) return;
  // The last reading is taken before the source is dropped, so downloadStatus() still has byte
  // counts afterwards. isDone is set after it because the reading overwrites the whole struct.
  if (m_downloadSource) m_finalDownload = m_downloadSource();
  m_finalDownload.isDone = true;
  m_downloadSource = nullptr;
  m_progressSource = nullptr;
  m_status = AsyncOperationStatus::Succeeded;
  m_done = true;
}

void OperationBase::Fail(std::shared_ptr<const OperationError> error) {
  if (m_done) return;
  if (m_downloadSource) m_finalDownload = m_downloadSource();
  m_finalDownload.isDone = true;
  m_downloadSource = nullptr;
  m_progressSource = nullptr;
  m_error = std::move(error);
  m_status = AsyncOperationStatus::Failed;
  m_done = true;
}

void OperationBase::Release() {
  if (m_released) return;
  // Set before the action runs, so a Release made from inside the action returns at once.
  m_released = true;
  if (auto action = std::move(m_releaseAction)) action();
}

}  // namespace harbor::catalog

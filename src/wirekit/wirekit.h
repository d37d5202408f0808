/* Native HTTP and UDP client library of Harbor, usable from C: requests, channels, datagram handlers.
 * Transfers run on the library's own network thread; their completions are handed out in wirekit_handle_response(). */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Threads
 * -------
 * - wirekit_startup() starts one network thread (libcurl multi interface and the UDP sockets, polled
 *   together) and, for tasks while no queue-task callback is set, one task thread.
 * - Finish callbacks, generic datagram callbacks and address-lookup callbacks run ONLY inside
 *   wirekit_handle_response(), on the thread that calls it, in the order the outcomes arrived.
 * - Every other per-request callback (begin, reset, start_response, capture_header, download_body,
 *   finish_response, upload/chunked body, capture/generate datagram) runs on the network thread;
 *   check_response runs inside a task. The callbacks of one request never overlap.
 * - The log-output callback may be called on any thread, one call at a time; once
 *   wirekit_set_log_output_callback() returns, the previous callback is not called again. It must not
 *   call into the library.
 * - The message-id parser is called on the network thread.
 *
 * Requests
 * --------
 * - A request is idle after create or reset and in flight from a successful perform until its finish
 *   callback has been called. After a successful perform the finish callback follows exactly once,
 *   whatever happens (failure, abort, shutdown), unless the handle is released first.
 * - wirekit_perform_*() queues the request; queued requests go to the network thread at the next
 *   wirekit_handle_response() or wirekit_flush_request(), so the requests of one frame cost one wake-up.
 * - While a request is in flight its setters refuse (return false) except when called from inside one of
 *   that request's own callbacks (e.g. the range header from begin, headers from reset). Getters return
 *   0 / "" in flight; they are meant for the finish callback and later.
 * - Reset refuses in flight. Release in flight stops the transfer and suppresses every later callback,
 *   the finish callback included; it waits for a callback of that request running on a library thread
 *   to return. Release from inside a request's own library-thread callback is refused.
 * - Retries: a failed attempt (transport error, time-out, failed response check) is repeated while the
 *   retry count is below max_retry_count, at once and on the channel's next base URL. The reset callback
 *   comes before each retry, the begin callback before every attempt. An HTTP status of any value is a
 *   finished exchange, not a failure.
 * - wirekit_shutdown() ends every request in flight with WIREKIT_RESULT_ABORT (error message
 *   "Failed to finish request: wirekit was shut down."); those finish callbacks are delivered by the next
 *   wirekit_handle_response(). A request performed while the library is not started finishes with
 *   WIREKIT_RESULT_ERROR. Settings, channels and handlers survive a shutdown.
 *
 * Channels
 * --------
 * A channel maps a key URL (scheme and host, e.g. "https://api") to base URLs. A request whose URL has
 * that scheme and host is sent to one base URL with the request's path and query appended; a retry moves
 * to the next base URL. New requests start at the base URL that last answered.
 *
 * Datagrams
 * ---------
 * A datagram's id is what the parse callback returns (without one: the first 8 bytes as an unsigned
 * little-endian number, 0 for fewer than 8 bytes). A datagram whose id is that of a UDP request waiting
 * for its reply completes the request. Every other datagram (id 0 included) goes to the generic handler
 * of the channel it arrived on, else to the global handler, else it is dropped with a log line. Empty
 * datagrams are dropped.
 *
 * Log lines
 * ---------
 * Each line has four fields separated by tab characters, no line feed:
 *   <level>\t<type>\t<time>\t<record>
 *   level  : decimal wirekit_log_level
 *   type   : decimal wirekit_log_type
 *   time   : milliseconds since the Unix epoch, decimal
 *   record : one JSON object {"level":<level>,"type":<type>,"time":<time>,"message":"<text>"}, so that
 *            records joined by "," inside "[" "]" form a JSON array. It never holds a tab or line feed.
 * Messages name URLs without their query and never carry header values or bodies.
 *
 * Text
 * ----
 * Text in is NUL-terminated UTF-8 (NULL counts as empty). Text out belongs to the library: a getter's
 * text stays valid until the next perform, reset or release of that handle; a callback's text only during
 * the call. Binary data given to the library (body, datagram) is not copied and must stay untouched until
 * the finish callback.
 */

typedef enum wirekit_result {
  WIREKIT_RESULT_SUCCEEDED = 0, /* the exchange finished (any HTTP status) */
  WIREKIT_RESULT_ERROR = 1,     /* transport failure, failed response check, or not started */
  WIREKIT_RESULT_TIMEOUT = 2,   /* time-out, or the low-speed limit was hit */
  WIREKIT_RESULT_EXCEPT = 3,    /* a host callback failed (upload/generate) or an internal fault */
  WIREKIT_RESULT_ABORT = 4      /* aborted by the host, or by shutdown */
} wirekit_result;

typedef enum wirekit_log_level {
  WIREKIT_LOG_DEBUG = 0,
  WIREKIT_LOG_INFO = 1,
  WIREKIT_LOG_WARN = 2,
  WIREKIT_LOG_ERROR = 3,
  WIREKIT_LOG_FATAL = 4
} wirekit_log_level;

typedef enum wirekit_log_type {
  WIREKIT_LOG_DOMAIN = 0,  /* address lookups */
  WIREKIT_LOG_CHANNEL = 1, /* channel table and datagram routing */
  WIREKIT_LOG_REQUEST = 2, /* request failures, retries, refused calls */
  WIREKIT_LOG_STATE = 3    /* startup and shutdown */
} wirekit_log_type;

typedef struct wirekit_http_request wirekit_http_request;
typedef struct wirekit_udp_request wirekit_udp_request;
typedef struct wirekit_task wirekit_task;

/* Host callbacks. */
typedef void (*wirekit_log_output_fn)(void* ctx, const char* line);
typedef void (*wirekit_queue_task_fn)(wirekit_task* task);
typedef uint64_t (*wirekit_parse_message_id_fn)(const void* data, size_t bytes);

/* Request callbacks; each gets back the ctx given with it. */
typedef void (*wirekit_event_fn)(void* ctx);
typedef void (*wirekit_finish_fn)(void* ctx, wirekit_result result);
typedef void (*wirekit_start_response_fn)(void* ctx, int status, const char* text, size_t chars);
typedef void (*wirekit_capture_header_fn)(void* ctx, const char* line, size_t chars);
typedef void (*wirekit_data_fn)(void* ctx, const void* data, size_t bytes);
/* Returns the number of bytes written into buffer (at most max); 0 ends a chunked body; < 0 fails the
 * request with WIREKIT_RESULT_EXCEPT. */
typedef int32_t (*wirekit_fill_buffer_fn)(void* ctx, void* buffer, size_t max);
/* Returns NULL or "" when the response is good, else the reason, which fails the attempt and becomes
 * the error message. The text is copied as soon as the call returns. */
typedef const char* (*wirekit_check_response_fn)(void* ctx);
typedef void (*wirekit_datagram_fn)(void* ctx, const void* data, size_t bytes, uint64_t id);
/* ips: comma-separated numeric addresses, "" when the lookup failed. */
typedef void (*wirekit_domain_ip_fn)(void* ctx, const char* host, const char* ips);

/* ---- Set-up (any thread; settings survive shutdown) ---- */

void wirekit_set_log_output_callback(void* ctx, wirekit_log_output_fn fn);
/* Tasks (address lookups, response checks) are handed to fn; the host runs each exactly once through
 * wirekit_process_task() on any thread. Without fn they run on the library's task thread. */
void wirekit_set_queue_task_callback(wirekit_queue_task_fn fn);
/* Runs the task and frees it. NULL is ignored. */
void wirekit_process_task(wirekit_task* task);
void wirekit_set_parse_message_id_callback(wirekit_parse_message_id_fn fn);
/* Loads (or replaces) one channel; count 0 removes it. False when the key or a URL is malformed. */
bool wirekit_load_channel_config_array(const char* key, const char* const* urls, size_t count);
/* Starts the library's threads; true also when already started. */
bool wirekit_startup(void);
/* Stops the threads; every request in flight finishes with WIREKIT_RESULT_ABORT at the next
 * wirekit_handle_response(). Refused from inside a callback running on a library thread. */
void wirekit_shutdown(void);

/* ---- Pump (the host's main thread) ---- */

/* Hands queued requests to the network thread, then delivers every outcome that has arrived. A call
 * from inside a delivered callback only hands over queued requests. */
void wirekit_handle_response(void);
/* Hands queued requests to the network thread now. */
void wirekit_flush_request(void);

/* ---- HTTP requests ---- */

/* NULL on allocation failure. Defaults: method "GET", no time-out, no retries. */
wirekit_http_request* wirekit_create_http_request(void);
bool wirekit_set_http_request_message_id(wirekit_http_request* h, uint64_t id);
/* An HTTP token ("GET", "POST", ...); NULL restores "GET". */
bool wirekit_set_http_request_method(wirekit_http_request* h, const char* method);
/* http or https (or a channel key); no spaces or control characters. */
bool wirekit_set_http_request_url(wirekit_http_request* h, const char* url);
/* Whole exchange limit in ms; 0: none. */
bool wirekit_set_http_request_timeout(wirekit_http_request* h, uint32_t timeout_ms);
/* Connect limit = timeout x ratio for 0 < ratio < 1; otherwise the whole timeout. */
bool wirekit_set_http_request_connect_timeout_ratio(wirekit_http_request* h, float ratio);
bool wirekit_set_http_request_max_retry_count(wirekit_http_request* h, uint32_t count);
/* Fails the attempt with WIREKIT_RESULT_TIMEOUT when fewer than limit bytes per second move for time
 * seconds; 0 and 0: off. */
bool wirekit_set_http_request_low_speed_threshold(wirekit_http_request* h, int64_t limit, int64_t time);
/* Connect to this numeric IPv4/IPv6 address instead of the URL's host (Host header and TLS name keep
 * the URL's); NULL or "" clears. */
bool wirekit_set_http_request_connect_ip(wirekit_http_request* h, const char* ip);
/* Proxy URL; NULL or "" connects directly (environment proxies are not used). */
bool wirekit_set_http_request_proxy(wirekit_http_request* h, const char* proxy);
/* Request body, not copied (see Text). Replaces an upload callback. NULL with 0 bytes: empty body
 * ("Content-Length: 0"). Without a body the request carries no body headers. HEAD never sends a body. */
bool wirekit_set_http_request_body(wirekit_http_request* h, const void* data, size_t bytes);
/* Byte ranges without unit, e.g. "100-,0-9" (sent as "Range: bytes=..." whatever the method); NULL or
 * "" clears. Set from the begin callback, it applies to that attempt and stays for later ones. */
bool wirekit_set_http_request_range_header(wirekit_http_request* h, const char* ranges);
bool wirekit_set_http_request_begin_callback(wirekit_http_request* h, void* ctx, wirekit_event_fn fn);
bool wirekit_set_http_request_reset_callback(wirekit_http_request* h, void* ctx, wirekit_event_fn fn);
bool wirekit_set_http_request_finish_callback(wirekit_http_request* h, void* ctx, wirekit_finish_fn fn);
/* Status code and reason text of the final response (1xx responses are skipped). */
bool wirekit_set_http_request_start_response_callback(wirekit_http_request* h, void* ctx,
                                                      wirekit_start_response_fn fn);
/* Each header line of the final response (and each trailer) without its line end. */
bool wirekit_set_http_request_capture_header_callback(wirekit_http_request* h, void* ctx,
                                                      wirekit_capture_header_fn fn);
/* Each chunk of the response body; data is valid during the call. */
bool wirekit_set_http_request_download_body_callback(wirekit_http_request* h, void* ctx, wirekit_data_fn fn);
/* After the whole response arrived, before the check. */
bool wirekit_set_http_request_finish_response_callback(wirekit_http_request* h, void* ctx,
                                                       wirekit_event_fn fn);
bool wirekit_set_http_request_check_response_callback(wirekit_http_request* h, void* ctx,
                                                      wirekit_check_response_fn fn);
/* Body of total_bytes bytes produced by fn. Replaces a body or chunked callback. */
bool wirekit_set_http_request_upload_body_callback(wirekit_http_request* h, void* ctx,
                                                   wirekit_fill_buffer_fn fn, int64_t total_bytes);
/* Body of unknown size, sent chunked; fn returns 0 at its end. Replaces a body or upload callback. */
bool wirekit_set_http_request_chunked_body_callback(wirekit_http_request* h, void* ctx,
                                                    wirekit_fill_buffer_fn fn);
/* "Name: value"; "Name;" sends an empty value; "Name:" suppresses a header the library would add.
 * Lines with CR, LF or NUL or without a token name are refused. */
bool wirekit_append_http_request_header(wirekit_http_request* h, const char* line);
/* Removes every appended line with this name (case-insensitive). */
bool wirekit_remove_http_request_header(wirekit_http_request* h, const char* name);
/* False when h is NULL, in flight or released; otherwise the finish callback follows exactly once. */
bool wirekit_perform_http_request(wirekit_http_request* h);
/* Retries made by the finished exchange. */
uint32_t wirekit_get_http_request_retry_count(wirekit_http_request* h);
/* The URL of the last attempt, after channel rewriting. */
const char* wirekit_get_http_request_real_url(wirekit_http_request* h);
/* The numeric address the last attempt connected to, "" when none. */
const char* wirekit_get_http_request_channel_ip(wirekit_http_request* h);
/* "" on success; the abort message after an abort. */
const char* wirekit_get_http_request_error_message(wirekit_http_request* h);
/* Ends the request in flight with WIREKIT_RESULT_ABORT and this message (during a response check: once
 * the check returns); false when not in flight. A request whose outcome was already decided keeps it. */
bool wirekit_abort_http_request(wirekit_http_request* h, const char* message);
/* Back to the defaults of create; false (and nothing changed) in flight. */
bool wirekit_reset_http_request(wirekit_http_request* h);
void wirekit_release_http_request(wirekit_http_request* h);

/* ---- UDP requests ---- */

/* Defaults: no time-out (waits until aborted), no retries. */
wirekit_udp_request* wirekit_create_udp_request(void);
/* The id a reply carries (see Datagrams); 0 is never matched. */
bool wirekit_set_udp_request_message_id(wirekit_udp_request* h, uint64_t id);
/* "udp://host:port" or a channel key whose base URLs are such. */
bool wirekit_set_udp_request_url(wirekit_udp_request* h, const char* url);
/* Per attempt, from sending (or address lookup) to the reply; 0: none. */
bool wirekit_set_udp_request_timeout(wirekit_udp_request* h, uint32_t timeout_ms);
bool wirekit_set_udp_request_max_retry_count(wirekit_udp_request* h, uint32_t count);
/* The datagram to send on every attempt, not copied. Replaces a generate callback. */
bool wirekit_set_udp_request_datagram(wirekit_udp_request* h, const void* data, size_t bytes);
bool wirekit_set_udp_request_begin_callback(wirekit_udp_request* h, void* ctx, wirekit_event_fn fn);
bool wirekit_set_udp_request_reset_callback(wirekit_udp_request* h, void* ctx, wirekit_event_fn fn);
bool wirekit_set_udp_request_finish_callback(wirekit_udp_request* h, void* ctx, wirekit_finish_fn fn);
bool wirekit_set_udp_request_check_response_callback(wirekit_udp_request* h, void* ctx,
                                                     wirekit_check_response_fn fn);
/* The matching reply; data is valid during the call. */
bool wirekit_set_udp_request_capture_datagram_callback(wirekit_udp_request* h, void* ctx, wirekit_data_fn fn);
/* Writes the datagram for each attempt (max 65507 bytes); must return 1..max. Replaces a datagram. */
bool wirekit_set_udp_request_generate_datagram_callback(wirekit_udp_request* h, void* ctx,
                                                        wirekit_fill_buffer_fn fn);
bool wirekit_perform_udp_request(wirekit_udp_request* h);
uint32_t wirekit_get_udp_request_retry_count(wirekit_udp_request* h);
const char* wirekit_get_udp_request_real_url(wirekit_udp_request* h);
const char* wirekit_get_udp_request_channel_ip(wirekit_udp_request* h);
const char* wirekit_get_udp_request_error_message(wirekit_udp_request* h);
bool wirekit_abort_udp_request(wirekit_udp_request* h, const char* message);
bool wirekit_reset_udp_request(wirekit_udp_request* h);
void wirekit_release_udp_request(wirekit_udp_request* h);

/* ---- Datagrams that answer no request (handlers called inside wirekit_handle_response) ---- */

/* For datagrams arriving from the base URLs of channel key; fn NULL removes. Replaces an earlier one. */
bool wirekit_set_channel_handle_generic_datagram_callback(const char* key, void* ctx, wirekit_datagram_fn fn);
/* For datagrams no channel handler takes; fn NULL removes. */
void wirekit_set_global_handle_generic_datagram_callback(void* ctx, wirekit_datagram_fn fn);

/* ---- Address lookup ---- */

/* Looks host up in a task; fn is called exactly once inside wirekit_handle_response(), with "" when the
 * lookup failed or the library is not started. False (and no call) only when fn is NULL. */
bool wirekit_get_domain_ip_async(void* ctx, const char* host, wirekit_domain_ip_fn fn);

#ifdef __cplusplus
}
#endif

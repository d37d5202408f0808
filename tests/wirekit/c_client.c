/*
 * Runs one blocking GET on top of wirekit's callbacks. c_client_get keeps a fetch_state on its
 * stack and gives its address to three callbacks, which store the status, append the body and mark
 * the end. Its loop pumps wirekit_handle_response until the end is marked or the tries run out.
 * The result is read from the state after the request is released.
 */
#include "c_client.h"

#include <string.h>
#include <time.h>

#include "wirekit/wirekit.h"

typedef struct {
  int status;
  int finished;
  wirekit_result result;
  char* body;
  size_t body_size;
  size_t body_length;
} fetch_state;

static void on_start(void* ctx, int status, const char* text, size_t chars) {
  (void)text;
  (void)chars;
  ((fetch_state*)ctx)->status = status;
}

static void on_body(void* ctx, const void* data, size_t bytes) {
  fetch_state* state = (fetch_state*)ctx;
  /* Keeps one byte for the terminator: with a size of 8 and 5 bytes stored, room is 2 and the rest
     of the block is dropped. The size must be at least 1 or this wraps around. */
  size_t room = state->body_size - 1 - state->body_length;
  size_t copied = bytes < room ? bytes : room;
  memcpy(state->body + state->body_length, data, copied);
  state->body_length += copied;
  state->body[state->body_length] = '\0';
}

static void on_finish(void* ctx, wirekit_result result) {
  fetch_state* state = (fetch_state*)ctx;
  state->result = result;
  state->finished = 1;
}

int c_client_get(const char* url, char* body, unsigned long body_size) {
  fetch_state state = {0, 0, WIREKIT_RESULT_ERROR, body, body_size, 0};
  struct timespec pause = {0, 1000000};
  int waited_ms = 0;
  wirekit_http_request* request = wirekit_create_http_request();
  if (request == NULL || body_size == 0) return -100;
  body[0] = '\0';
  wirekit_set_http_request_url(request, url);
  wirekit_set_http_request_timeout(request, 60000);
  wirekit_append_http_request_header(request, "X-Probe: from-c");
  wirekit_set_http_request_start_response_callback(request, &state, on_start);
  wirekit_set_http_request_download_body_callback(request, &state, on_body);
  wirekit_set_http_request_finish_callback(request, &state, on_finish);
  if (!wirekit_perform_http_request(request)) {
    wirekit_release_http_request(request);
    return -101;
  }
  /* Each round sleeps about 1 ms, so the limit is roughly one minute. */
  while (!state.finished && waited_ms < 60000) {
    wirekit_handle_response();
    nanosleep(&pause, NULL);
    ++waited_ms;
  }
  wirekit_release_http_request(request);
  if (!state.finished) return -102;
  return state.result == WIREKIT_RESULT_SUCCEEDED ? state.status : -1 - (int)state.result;
}

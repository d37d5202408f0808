/* A wirekit client written in C, driven by the C interface test. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Fetches url with GET, pumping until finish. Returns the HTTP status, or -1 - result on a failure; body
 * receives up to body_size - 1 bytes of the response body. */
int c_client_get(const char* url, char* body, unsigned long body_size);

#ifdef __cplusplus
}
#endif

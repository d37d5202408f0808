#!/usr/bin/env python3
"""A test tool's request to the automated-testing server, framed as given: without a body and
without Content-Length unless asked. Prints the status line's code, then the body.

usage: http_tool.py PORT METHOD TARGET [--body TEXT] [--length VALUE]
"""
import argparse
import http.client
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("method")
    parser.add_argument("target")
    parser.add_argument("--body")
    parser.add_argument("--length")
    args = parser.parse_args()

    connection = http.client.HTTPConnection("127.0.0.1", args.port, timeout=120)
    connection.putrequest(args.method, args.target, skip_accept_encoding=True)
    body = args.body.encode() if args.body is not None else b""
    if args.length is not None:
        connection.putheader("Content-Length", args.length)
    elif args.body is not None:
        connection.putheader("Content-Length", str(len(body)))
    connection.endheaders(body if body else None)
    response = connection.getresponse()
    sys.stdout.write("%d\n%s" % (response.status, response.read().decode()))
    connection.close()


if __name__ == "__main__":
    main()

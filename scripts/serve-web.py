#!/usr/bin/env python3
"""Serves the web version (build-web/ by default) on http://127.0.0.1:8000/vexaplot.html.

Every response carries the headers that make the page cross-origin isolated
(Cross-Origin-Opener-Policy and Cross-Origin-Embedder-Policy), which browsers require
before a page may share memory between threads, and the WebAssembly type.

Usage: scripts/serve-web.py [FOLDER] [--port N] [--bind ADDRESS]
"""
import argparse
import functools
import http.server
import os


class IsolatedHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
    }

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()


def main():
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description="Serves the Vexaplot web page.")
    parser.add_argument("folder", nargs="?", default=os.path.join(here, "build-web"))
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("--bind", default="127.0.0.1")
    options = parser.parse_args()
    handler = functools.partial(IsolatedHandler, directory=options.folder)
    server = http.server.ThreadingHTTPServer((options.bind, options.port), handler)
    print(f"serving {options.folder} on http://{options.bind}:{options.port}/vexaplot.html")
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()

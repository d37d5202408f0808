// `harbor api --format json|luals|markdown`: writes the Lua surface of a client, as its binding
// registry holds it, for tools (JSON), editors (a Lua language-server definition file) and readers.
#pragma once

namespace CLI {
class App;
}

namespace harbor::app {

// Adds `api` to the harbor command line; when it runs, its exit status goes to `status`.
void AddApiCommand(CLI::App& harbor, int& status);

}  // namespace harbor::app

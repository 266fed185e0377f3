// The Windows build of the headless host runs no scripts: the script engine
// (node, started through a POSIX pipe) is left out, and nothing in that build
// calls it.

#pragma once

class DemoLibrary;
class StandinServer;

// Makes the demo library answer every JSON-RPC method for which the server has no handler or
// scripted answer, so scripted answers and faults still win where a test sets them. The
// library must live as long as the server answers.
void serveDemoLibrary(StandinServer &server, DemoLibrary &library);
